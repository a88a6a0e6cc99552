// Journeys of the item maintenance functions: a workstation (a Run on a
// headless screen) running one function on a test folder, the stock table
// as `xbase dump --json --with-deleted` prints it, and the keys of a new
// item typed through the card.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "item_fixture.h"
#include "items/manutencao.h"
#include "journal_check.h"

namespace est::testing {

// One record of the dump: field name (and "_recno", "_deleted") to its JSON
// value text ("\"CAFE\"", "12.500", "null", "true").
using Dumped = DumpRow;

inline std::vector<Dumped> dump_stock(const TestFolder& f) {
    return xbase_dump(f.file(kEstoque));
}

// The dumped records whose code is `code`, in record order.
inline std::vector<Dumped> with_code(const std::vector<Dumped>& all, int code) {
    std::vector<Dumped> out;
    for (const Dumped& d : all)
        if (d.count("ECODI") && d.at("ECODI") == std::to_string(code)) out.push_back(d);
    return out;
}

inline std::string quoted(const std::string& s) {
    return "\"" + s + "\"";
}

// A workstation: a Run on the folder with the settings the journeys use
// (no tax fields, no commission, no measures, three decimals of quantity,
// the factor in use, price always on labels).
struct Station {
    Station(const TestFolder& folder, const std::string& keys) : f(folder) {
        run = make_run(f.dir(), keys, {}, &dumps);
        run->settings.usatributacao = "N";
        run->profile.usavendaatacado = "N";
        run->settings.usaefatd = "S";
        run->settings.usaepeso = run->settings.usaevolu = run->settings.usaecomp =
            run->settings.usaearea = "N";
        run->settings.qtcasasdec = 3;
        run->settings.opprveneti = "S";
        run->retry_ms = 50;
    }
    // Runs `fn`; true when it returned by itself (not for want of keys).
    bool go(void (*fn)(Run&)) {
        try {
            fn(*run);
            return ended = true;
        } catch (const screen::InputEnded&) {
            return ended = false;
        }
    }
    // Whether a screen the run waited on showed `utf8`.
    bool shown(const std::string& utf8) const {
        return dumps.str().find(utf8) != std::string::npos;
    }
    // The procedure F12 runs during any input of this station.
    void on_f12(std::function<void()> p) { run->tela().bind(screen::KeyKind::F12, std::move(p)); }
    std::string tail() const {
        const std::string s = dumps.str();
        return s.substr(s.size() > 8000 ? s.size() - 8000 : 0);
    }

    const TestFolder& f;
    std::ostringstream dumps;
    std::unique_ptr<Run> run;
    bool ended = false;
};

// Keys of a new item through the card in registration mode under the
// Station settings: bar code, name, unit "UN", group, factor 1, supplier,
// reference, purchase 10,00, its date, profit 50 (sale 15,00), sale price,
// its date, discount, short name, observations, quantity, minimum,
// entries, exits.
inline std::string new_item_keys(const std::string& name, const std::string& quantity,
                                 const std::string& barcode = "") {
    return barcode + "{ENTER}" + name + "{ENTER}UN{ENTER}{ENTER}1{ENTER}{ENTER}{ENTER}10{ENTER}" +
           "{ENTER}50{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}" + quantity +
           "{ENTER}{ENTER}{ENTER}{ENTER}";
}

// Files of the working folder that look like label queues ("ET??????.DBF").
inline int queue_files(const TestFolder& f) {
    int n = 0;
    for (auto& e : std::filesystem::directory_iterator(f.dir())) {
        std::string name = e.path().filename().string();
        if (name.size() == 12 && name.rfind("ET", 0) == 0 && name.substr(8) == ".DBF") ++n;
    }
    return n;
}

inline std::vector<std::filesystem::path> printed_files(const TestFolder& f) {
    std::vector<std::filesystem::path> out;
    for (auto& e : std::filesystem::directory_iterator(f.dir() / "impressos"))
        out.push_back(e.path());
    return out;
}

}  // namespace est::testing
