// Field: one column of a DBF table, as its descriptor gives it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace xbase {

struct Field {
    std::string name;     // as stored (ASCII; case kept; names may repeat ignoring case)
    char type = 'C';      // C N F D L M G P T I Y B V Q W 0 (the _NullFlags system field)
    uint32_t length = 0;  // bytes in the record (C fields may exceed 255)
    uint8_t decimals = 0;
    uint32_t offset = 0;  // byte offset in the record; the deletion flag is byte 0
    uint8_t flags = 0;    // 0x30-0x32 tables: 0x01 system, 0x02 nullable, 0x04 binary, 0x08 autoinc
};

using Fields = std::vector<Field>;

// A field for a new table's structure (the offset is worked out on create).
inline Field field(std::string name, char type, uint32_t length, uint8_t decimals = 0) {
    Field f;
    f.name = std::move(name);
    f.type = type;
    f.length = length;
    f.decimals = decimals;
    return f;
}

// Index of the field named `name` (ASCII case ignored), or -1.
int find_field(const Fields& fields, std::string_view name);

}  // namespace xbase
