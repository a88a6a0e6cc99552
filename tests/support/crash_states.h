// Test support: the states a power cut can leave a working folder in, rebuilt
// from the trace of a real run (FaultEnv::record_trace), the way ALICE and
// CrashMonkey rebuild them.
//
// The model: each file has the bytes that reached the disk (what it held
// when the trace began, then what it held at each of its syncs) and the
// writes and truncates done to it since. A rename or a remove is on the
// disk at once (the store syncs the folder after each); a file created and
// neither synced nor renamed is not on the disk. A power cut at a point of
// the trace leaves each file with its synced bytes plus any part of the
// writes pending then: a pending write may be lost, reach the disk whole, or
// reach it torn at 512-byte sectors, and a write that made the file longer
// may leave the new size on the disk before its data (the missing sectors
// read as zeros). A kill leaves every write done so far.
//
// crash_states() gives, while each sync is under way, after it, after each
// rename and at the end of the trace, the state with every pending write
// lost and the one with every one kept, plus `torn` seeded random mixes; at up to `kills` points
// between, the state a kill leaves. Equal states are given once; past `limit` states an evenly
// spread, seeded choice of them.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "xbase/io.h"

namespace zz_test {

// A folder's files: name (no path) to bytes.
using FolderImage = std::map<std::string, std::string>;

inline std::string read_whole(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline FolderImage read_folder(const std::filesystem::path& dir) {
    FolderImage out;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.is_regular_file()) out[e.path().filename().string()] = read_whole(e.path());
    return out;
}

// Makes `dir` hold exactly `image`.
inline void write_folder(const std::filesystem::path& dir, const FolderImage& image) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    for (const auto& [name, bytes] : image) {
        std::ofstream out(dir / name, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
}

struct CrashState {
    std::string label;  // where in the trace and how ("sync 12 of ESTOQUE.DBF: torn")
    size_t op = 0;      // ops of the trace done before the cut
    FolderImage files;
};

struct CrashOptions {
    unsigned seed = 1;
    int torn = 3;        // random mixes at each sync point
    int kills = 40;      // kill states between sync points
    size_t limit = 200;  // states given at most
};

namespace crash_detail {

constexpr uint64_t kSector = 512;

struct Inode {
    std::string durable;
    std::string current;
    std::vector<const xbase::TraceOp*> pending;
};

inline std::string name_of(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

inline void apply(std::string& bytes, const xbase::TraceOp& op) {
    if (op.kind == xbase::TraceOp::Kind::Write) {
        if (bytes.size() < op.off + op.bytes.size()) bytes.resize(op.off + op.bytes.size(), '\0');
        bytes.replace(op.off, op.bytes.size(), op.bytes);
    } else if (op.kind == xbase::TraceOp::Kind::Truncate) {
        bytes.resize(op.off, '\0');
    }
}

// A pending write torn at sectors: each sector of it reached the disk or
// not; when the last did not, the new size may have (zeros in its place).
inline void apply_torn(std::string& bytes, const xbase::TraceOp& op, std::mt19937& rng) {
    if (op.kind != xbase::TraceOp::Kind::Write || op.bytes.empty()) {
        if (rng() % 2) apply(bytes, op);
        return;
    }
    const uint64_t end = op.off + op.bytes.size();
    const bool size_first = rng() % 2;
    if (size_first && bytes.size() < end) bytes.resize(end, '\0');
    for (uint64_t s = op.off / kSector * kSector; s < end; s += kSector) {
        if (rng() % 2) continue;  // this sector did not reach the disk
        const uint64_t from = std::max(s, op.off), to = std::min(s + kSector, end);
        if (bytes.size() < to) bytes.resize(to, '\0');
        bytes.replace(from, to - from, op.bytes, from - op.off, to - from);
    }
}

}  // namespace crash_detail

// `before`: the folder when the trace began, with the FileId of each file.
inline std::vector<CrashState> crash_states(const FolderImage& before,
                                            const std::map<std::string, xbase::FileId>& ids,
                                            const std::vector<xbase::TraceOp>& trace,
                                            const CrashOptions& o = {}) {
    using crash_detail::Inode;
    using Kind = xbase::TraceOp::Kind;
    using Key = std::pair<uint64_t, uint64_t>;
    auto key = [](const xbase::FileId& id) { return Key{id.dev, id.ino}; };
    std::map<Key, Inode> inodes;
    std::map<std::string, Key> names, durable_names;
    for (const auto& [name, bytes] : before) {
        auto it = ids.find(name);
        if (it == ids.end()) continue;
        Inode& n = inodes[key(it->second)];
        n.durable = n.current = bytes;
        names[name] = durable_names[name] = key(it->second);
    }
    std::mt19937 rng(o.seed);
    std::vector<CrashState> out;
    std::set<size_t> seen;  // hashes of the states given
    auto give = [&](std::string label, size_t at, FolderImage files) {
        size_t h = 0;
        for (const auto& [n, b] : files)
            h = h * 1000003 ^ std::hash<std::string>()(n) ^ (std::hash<std::string>()(b) << 1);
        if (!seen.insert(h).second) return;
        out.push_back({std::move(label), at, std::move(files)});
    };
    // The disk after a power cut now: `mode` 0 every pending write lost, 1
    // every one kept, 2 a random mix.
    auto cut = [&](int mode) {
        FolderImage files;
        for (const auto& [name, k] : durable_names) {
            Inode& n = inodes[k];
            std::string b = n.durable;
            for (const xbase::TraceOp* op : n.pending) {
                if (mode == 1) {
                    crash_detail::apply(b, *op);
                } else if (mode == 2) {
                    switch (rng() % 3) {
                        case 0:
                            break;
                        case 1:
                            crash_detail::apply(b, *op);
                            break;
                        default:
                            crash_detail::apply_torn(b, *op, rng);
                    }
                }
            }
            files[name] = std::move(b);
        }
        return files;
    };
    auto killed = [&] {
        FolderImage files;
        for (const auto& [name, k] : names) files[name] = inodes[k].current;
        return files;
    };
    // Kill points: spread over the trace.
    std::set<size_t> kill_at;
    if (o.kills > 0 && !trace.empty())
        for (int i = 1; i <= o.kills; ++i)
            kill_at.insert(trace.size() * static_cast<size_t>(i) /
                           static_cast<size_t>(o.kills + 1));
    for (size_t i = 0; i < trace.size(); ++i) {
        const xbase::TraceOp& op = trace[i];
        const std::string name = crash_detail::name_of(op.path);
        const std::string where = "op " + std::to_string(i + 1) + " (" + name + ")";
        if (op.kind == Kind::Sync && !inodes[key(op.id)].pending.empty()) {
            // The cut comes while the sync is under way: any part of what it
            // was to put on the disk may be there.
            give("during " + where + ": pending writes kept", i, cut(1));
            for (int t = 0; t < o.torn; ++t)
                give("during " + where + ": pending writes torn #" + std::to_string(t), i, cut(2));
        }
        bool sync_point = false;
        switch (op.kind) {
            case Kind::Create:
                inodes[key(op.id)] = Inode{};
                names[name] = key(op.id);
                break;
            case Kind::Write:
            case Kind::Truncate: {
                Inode& n = inodes[key(op.id)];
                crash_detail::apply(n.current, op);
                n.pending.push_back(&op);
                break;
            }
            case Kind::Sync: {
                Inode& n = inodes[key(op.id)];
                n.durable = n.current;
                n.pending.clear();
                for (const auto& [nm, k] : names)
                    if (k == key(op.id)) durable_names[nm] = k;
                sync_point = true;
                break;
            }
            case Kind::Rename: {
                const std::string to = crash_detail::name_of(op.to);
                auto it = names.find(name);
                if (it == names.end()) break;
                Key k = it->second;
                names.erase(it);
                names[to] = k;
                durable_names.erase(name);
                durable_names[to] = k;
                sync_point = true;
                break;
            }
            case Kind::Remove:
                names.erase(name);
                durable_names.erase(name);
                break;
        }
        if (sync_point) {
            give("after " + where + ": pending writes lost", i + 1, cut(0));
            give("after " + where + ": pending writes kept", i + 1, cut(1));
            for (int t = 0; t < o.torn; ++t)
                give("after " + where + ": pending writes torn #" + std::to_string(t), i + 1,
                     cut(2));
        }
        if (kill_at.count(i)) give("killed after " + where, i + 1, killed());
    }
    give("at the end: pending writes lost", trace.size(), cut(0));
    for (int t = 0; t < o.torn; ++t)
        give("at the end: pending writes torn #" + std::to_string(t), trace.size(), cut(2));
    if (out.size() > o.limit) {
        std::vector<CrashState> spread;
        std::mt19937 pick(o.seed + 1);
        const double step = static_cast<double>(out.size()) / static_cast<double>(o.limit);
        for (size_t k = 0; k < o.limit; ++k) {
            size_t from = static_cast<size_t>(static_cast<double>(k) * step);
            size_t to = std::max(from + 1, static_cast<size_t>(static_cast<double>(k + 1) * step));
            spread.push_back(std::move(out[from + pick() % (to - from)]));
        }
        out = std::move(spread);
    }
    return out;
}

// The FileId of each file of `dir`.
inline std::map<std::string, xbase::FileId> file_ids(const std::filesystem::path& dir) {
    std::map<std::string, xbase::FileId> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        struct stat st {};
        if (::stat(e.path().c_str(), &st) == 0)
            out[e.path().filename().string()] = {static_cast<uint64_t>(st.st_dev),
                                                 static_cast<uint64_t>(st.st_ino)};
    }
    return out;
}

}  // namespace zz_test
