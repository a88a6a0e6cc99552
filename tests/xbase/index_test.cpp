#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "index_testutil.h"
#include "xbase/index_file.h"

using namespace xbase;
using base::Code;
using base::Status;
using xbase::testing::layout;
using xbase::testing::record;
using xbase::testing::stock_fields;
using xbase::testing::TempDir;

namespace {

using Model = std::set<std::pair<std::string, uint32_t>>;

KeyExpr expr(std::string_view text, const Fields& f) {
    auto k = KeyExpr::compile(text, f);
    EXPECT_TRUE(k) << k.status().to_string();
    return std::move(k).value();
}

Status build_from(const std::string& path, const KeyExpr& k, const Model& m,
                  Env& env = default_env(), BuildOptions o = {}) {
    return IndexFile::build(
        env, path, k,
        [&](const IndexFile::Emit& emit) {
            // hand them over out of order: the build sorts
            for (auto it = m.rbegin(); it != m.rend(); ++it)
                if (Status s = emit(it->first, it->second); !s) return s;
            return Status::ok();
        },
        o);
}

std::unique_ptr<IndexFile> open_ix(const std::string& path, const Fields& f, IndexOptions o = {},
                                   Env& env = default_env()) {
    auto ix = IndexFile::open(env, path, f, {}, o);
    EXPECT_TRUE(ix) << ix.status().to_string();
    return ix ? std::move(ix).value() : nullptr;
}

// Every entry in order, through verify() (which checks the structure too).
Model contents(IndexFile& ix) {
    Model m;
    auto r = ix.verify([&](const Entry& e) {
        m.emplace(e.key, e.recno);
        return Status::ok();
    });
    EXPECT_TRUE(r) << r.status().to_string();
    return m;
}

Model contents_of(const std::string& path, const Fields& f) {
    auto ix = open_ix(path, f);
    return ix ? contents(*ix) : Model{};
}

// A text key long enough that a few thousand entries make a tree of height 3.
Fields wide_fields() {
    return layout({{"k", 'C', 200}});
}
std::string wide_key(uint32_t v) {
    std::string s = std::to_string(v % 997);  // repeats: equal keys keep record order
    return base::pad_right(std::string(6 - s.size(), '0') + s, 200);
}

}  // namespace

TEST(IndexFile, PageChecksumIsCrc32c) {
    EXPECT_EQ(ixf::crc32c("123456789", 9), 0xE3069283u);
    EXPECT_EQ(ixf::crc32c_portable("123456789", 9), 0xE3069283u);
    // Long runs go through the three-way path: page bodies of every page
    // size, lengths around its threshold, odd tails, and a CRC carried on.
    std::string page(65536 + 3, '\0');
    for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<char>(i * 131 + 7);
    for (size_t n : {0, 1, 7, 8, 9, 3071, 3072, 3073, 3095, 4092, 4096, 8188, 65532, 65536})
        for (uint32_t from : {0u, 0x12345678u})
            EXPECT_EQ(ixf::crc32c(page.data() + 3, n, from),
                      ixf::crc32c_portable(page.data() + 3, n, from))
                << n << " bytes from " << from;
}

TEST(IndexFile, SeeksSkipsAndKeepsEqualKeysInRecordOrder) {
    TempDir dir;
    Fields f = stock_fields();
    KeyExpr k = expr("egrup+enome", f);
    const char* names[] = {"PAO FRANCES", "PAO DE FORMA", "BOLO", "PAO DE FORMA", "ARROZ", "PAO"};
    Model m;
    for (uint32_t i = 0; i < 6; ++i)
        m.emplace(k.key_of(record(f, {{"egrup", "PAES"}, {"enome", names[i]}})), i + 1);
    std::string path = dir.file("INDEGRUN");
    ASSERT_TRUE(build_from(path, k, m));
    auto ix = open_ix(path, f);
    ASSERT_TRUE(ix);
    EXPECT_EQ(ix->expression(), "egrup+enome");
    EXPECT_EQ(ix->key_length(), 45u);

    auto e = ix->seek("PAES PAO DE");  // prefix: the first of the two equal names
    ASSERT_TRUE(e);
    EXPECT_EQ(e->recno, 2u);
    auto n = ix->next(*e);
    EXPECT_EQ(n->recno, 4u);  // equal key, next record number
    n = ix->next(*n);
    EXPECT_EQ(n->recno, 1u);  // PAO FRANCES
    EXPECT_EQ(ix->prev(*n)->recno, 4u);
    EXPECT_FALSE(ix->next(*n)->valid());
    EXPECT_EQ(ix->first()->recno, 5u);  // ARROZ
    EXPECT_FALSE(ix->prev(*ix->first())->valid());
    EXPECT_EQ(ix->last()->recno, 1u);
    EXPECT_EQ(ix->seek("PAES PAO D")->recno, 2u);
    EXPECT_EQ(ix->seek("PAES PAO ")->recno, 6u);  // "PAO" and its blanks sort before "PAO DE"
    EXPECT_EQ(ix->seek("PAES PAO")->recno, 6u);
    EXPECT_FALSE(ix->seek("PAES Q")->valid());
    EXPECT_EQ(ix->seek("")->recno, 5u);
    EXPECT_FALSE(ix->next(Entry{})->valid());
    EXPECT_EQ(*ix->count(), 6u);

    // number key: numeric order, exact seek, no entry for a missing code
    KeyExpr code = expr("ecodi", f);
    Model c;
    int codes[] = {100, 7, 12, 999999, 5};
    for (uint32_t i = 0; i < 5; ++i)
        c.emplace(code.key_of(record(f, {{"ecodi", std::to_string(codes[i])}})), i + 1);
    ASSERT_TRUE(build_from(dir.file("INDECODI"), code, c));
    auto ci = open_ix(dir.file("INDECODI"), f);
    std::vector<uint32_t> order;
    for (auto x = ci->first(); x->valid(); x = ci->next(*x)) order.push_back(x->recno);
    EXPECT_EQ(order, (std::vector<uint32_t>{5, 2, 3, 1, 4}));
    EXPECT_EQ(ci->seek(code.seek_key(base::Decimal::of(12)).value())->recno, 3u);
    auto after = ci->seek(code.seek_key(base::Decimal::of(13)).value());
    EXPECT_EQ(after->recno, 1u);  // the next code, 100: the caller compares keys for "found"
}

TEST(IndexFile, MatchesASetUnderRandomInsertEraseReplaceSeekNextPrev) {
    TempDir dir;
    Fields f = wide_fields();
    KeyExpr k = expr("k", f);
    std::string path = dir.file("W");
    ASSERT_TRUE(IndexFile::create(default_env(), path, k));
    auto a = open_ix(path, f, {.cache_pages = 8});  // evicts all the time
    auto b = open_ix(path, f);  // a second open in the same process sees a's changes
    ASSERT_TRUE(a && b);
    Model m;
    std::mt19937 rng(20240305);
    for (int step = 0; step < 8000; ++step) {
        uint32_t v = rng() % 4000 + 1;
        std::string key = wide_key(v);
        IndexFile& w = (step % 3 == 0) ? *b : *a;
        IndexFile& r = (step % 3 == 0) ? *a : *b;
        bool grow = step < 4000 ? rng() % 4 != 0 : rng() % 4 == 0;  // fill, then drain
        if (!m.empty() && rng() % 5 == 0) {  // a record's key changes: one commit
            auto it = m.lower_bound({wide_key(v), 0});
            if (it == m.end()) it = m.begin();
            const auto old = *it;
            ASSERT_TRUE(w.replace(old.first, key, old.second));
            m.erase(old);
            m.emplace(key, old.second);
        } else if (grow) {
            ASSERT_TRUE(w.insert(key, v));
            m.emplace(key, v);
        } else {
            auto it = m.lower_bound({wide_key(v), 0});
            if (it != m.end() && rng() % 2) key = it->first, v = it->second;
            ASSERT_TRUE(w.erase(key, v));
            m.erase({key, v});
        }
        // a seek by prefix, then a step each way, against the model
        std::string prefix = wide_key(rng() % 4000 + 1).substr(0, 3 + rng() % 4);
        auto got = r.seek(prefix);
        ASSERT_TRUE(got);
        auto want = m.lower_bound({prefix, 0});
        if (want == m.end()) {
            ASSERT_FALSE(got->valid());
            auto l = r.last();
            ASSERT_EQ(l->valid(), !m.empty());
            if (!m.empty()) {
                ASSERT_EQ(l->recno, m.rbegin()->second);
            }
            continue;
        }
        ASSERT_EQ(got->key, want->first);
        ASSERT_EQ(got->recno, want->second);
        auto nx = r.next(*got);
        auto wn = std::next(want);
        ASSERT_EQ(nx->valid(), wn != m.end());
        if (wn != m.end()) {
            ASSERT_EQ(nx->recno, wn->second);
        }
        auto pv = r.prev(*got);
        ASSERT_EQ(pv->valid(), want != m.begin());
        if (want != m.begin()) {
            ASSERT_EQ(pv->recno, std::prev(want)->second);
        }
        if (step % 1000 == 0) {
            ASSERT_EQ(contents(r), m) << "step " << step;
        }
    }
    auto rep = a->verify();
    ASSERT_TRUE(rep) << rep.status().to_string();
    EXPECT_EQ(rep->entries, m.size());
    EXPECT_EQ(rep->leaked_pages, 0u);
    EXPECT_EQ(contents(*a), m);
    // empty it: the tree goes away and the pages stay for reuse
    for (const auto& [key, v] : Model(m)) ASSERT_TRUE(b->erase(key, v));
    EXPECT_FALSE(a->first()->valid());
    EXPECT_EQ(a->verify()->entries, 0u);
}

TEST(IndexFile, BuildsTheSameTreeInMemoryAndFromSortedRuns) {
    TempDir dir;
    Fields f = stock_fields();
    KeyExpr k = expr("egrup+STR(ecodi,10)", f);
    Model m;
    std::mt19937 rng(7);
    for (uint32_t r = 1; r <= 30000; ++r) {
        std::string g = std::string(1, static_cast<char>('A' + rng() % 26)) + "GRP";
        m.emplace(k.key_of(record(f, {{"egrup", g}, {"ecodi", std::to_string(rng() % 999999)}})),
                  r);
    }
    ASSERT_TRUE(build_from(dir.file("mem"), k, m));
    ASSERT_TRUE(build_from(dir.file("runs"), k, m, default_env(), {.memory_limit = 64 << 10}));
    EXPECT_EQ(contents_of(dir.file("mem"), f), m);
    EXPECT_EQ(contents_of(dir.file("runs"), f), m);
    for (auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_TRUE(e.path().filename() == "mem" || e.path().filename() == "runs") << e.path();
    // a rebuild replaces the file; entries may not repeat and keys must fit
    Model small{{m.begin()->first, 1}};
    ASSERT_TRUE(build_from(dir.file("mem"), k, small));
    EXPECT_EQ(contents_of(dir.file("mem"), f), small);
    auto twice = IndexFile::build(default_env(), dir.file("mem"), k, [&](const IndexFile::Emit& e) {
        if (Status s = e(m.begin()->first, 9); !s) return s;
        return e(m.begin()->first, 9);
    });
    EXPECT_EQ(twice.code(), Code::InvalidArgument);
    auto wrong = IndexFile::build(default_env(), dir.file("mem"), k,
                                  [&](const IndexFile::Emit& e) { return e("short", 1); });
    EXPECT_EQ(wrong.code(), Code::InvalidArgument);
    EXPECT_EQ(contents_of(dir.file("mem"), f), small);  // the failed builds left it alone
    EXPECT_FALSE(std::filesystem::exists(dir.file("mem.new")));
}

TEST(IndexFile, RepeatedKeyUpdatesReuseFreedPages) {
    TempDir dir;
    Fields f = wide_fields();
    KeyExpr k = expr("k", f);
    Model m;
    for (uint32_t v = 1; v <= 2000; ++v) m.emplace(wide_key(v), v);
    std::string path = dir.file("W");
    ASSERT_TRUE(build_from(path, k, m));
    auto ix = open_ix(path, f);
    auto before = std::filesystem::file_size(path);
    for (uint32_t i = 0; i < 3000; ++i) {  // a key-field update: erase the old key, insert the new
        uint32_t v = i % 2000 + 1;
        ASSERT_TRUE(ix->erase(wide_key(v), v));
        ASSERT_TRUE(ix->insert(wide_key(v + 1), v));
        ASSERT_TRUE(ix->erase(wide_key(v + 1), v));
        ASSERT_TRUE(ix->insert(wide_key(v), v));
    }
    EXPECT_EQ(contents(*ix), m);
    auto rep = ix->verify();
    EXPECT_EQ(rep->leaked_pages, 0u);
    EXPECT_LT(std::filesystem::file_size(path),
              2 * before);  // leaf splits only, no pages per write
    // present entries are not doubled and absent ones not missed; such a
    // call commits nothing, and the next commit moves the counter by one
    // (it writes the slot the current state is not in)
    const uint64_t counter = *ix->counter();
    ASSERT_TRUE(ix->insert(wide_key(5), 5));
    ASSERT_TRUE(ix->erase(wide_key(5), 4321));
    EXPECT_EQ(*ix->count(), m.size());
    EXPECT_EQ(*ix->counter(), counter);
    ASSERT_TRUE(ix->insert(wide_key(5), 4321));
    EXPECT_EQ(*ix->counter(), counter + 1);
    ASSERT_TRUE(ix->erase(wide_key(5), 4321));
    EXPECT_EQ(ix->insert("short", 1).code(), Code::InvalidArgument);
    EXPECT_EQ(ix->insert(wide_key(1), 0).code(), Code::InvalidArgument);
    auto synced = open_ix(path, f, {.sync = true});  // fdatasync before and after the header
    ASSERT_TRUE(synced->insert(wide_key(3), 3333));
    EXPECT_EQ(ix->next({wide_key(3), 3})->recno, 1000u);  // 3, then 1000 (same key), then 3333
    EXPECT_EQ(ix->prev({wide_key(3), 3333})->recno, 1997u);
    ASSERT_TRUE(synced->erase(wide_key(3), 3333));
    auto ro = open_ix(path, f, {.read_only = true});
    EXPECT_EQ(ro->insert(wide_key(1), 77).code(), Code::ReadOnly);
    EXPECT_EQ(ro->seek(wide_key(5))->recno, 5u);
}

namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
void write_at(const std::string& path, uint64_t at, const std::string& bytes) {
    std::fstream io(path, std::ios::binary | std::ios::in | std::ios::out);
    io.seekp(static_cast<std::streamoff>(at));
    io.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The current header slot of an index file (the valid one with the higher counter).
std::string current_slot(const std::string& path, uint64_t* offset) {
    std::string bytes = read_file(path).substr(0, ixf::kHeaderArea);
    auto a = ixf::decode_header(std::string_view(bytes).substr(0, ixf::kSlotSize), path, 0);
    auto b = ixf::decode_header(std::string_view(bytes).substr(ixf::kSlotSize), path,
                                ixf::kSlotSize);
    *offset = (a && (!b || a->counter >= b->counter)) ? 0 : ixf::kSlotSize;
    return bytes.substr(*offset, ixf::kSlotSize);
}

}  // namespace

// A commit whose new root fits in the header slot writes it there, with
// the header, and not at its place in the file (version 2 of the slot);
// another open, the checks and the leaf scan read it from there. A built
// index starts in version 1 and is taken over by its first commit.
TEST(IndexFile, TheHeaderSlotCarriesARootThatFitsInIt) {
    TempDir dir;
    Fields f = wide_fields();
    KeyExpr k = expr("k", f);
    struct Case {
        uint32_t built, added, height;
    };
    // a root that is a leaf; a root above two levels of pages
    for (auto [n, added, height] : {Case{3, 10, 1}, Case{3000, 40, 3}}) {
        Model m;
        for (uint32_t v = 1; v <= n; ++v) m.emplace(wide_key(v), v);
        std::string path = dir.file("W" + std::to_string(n));
        ASSERT_TRUE(build_from(path, k, m));
        uint64_t at = 0;
        EXPECT_EQ(current_slot(path, &at)[8], 1);
        auto ix = open_ix(path, f);
        for (uint32_t v = n + 1; v <= n + added; ++v) {
            ASSERT_TRUE(ix->insert(wide_key(v), v));
            m.emplace(wide_key(v), v);
        }
        std::string slot = current_slot(path, &at);
        auto h = ixf::decode_header(slot, path, at);
        ASSERT_TRUE(h);
        EXPECT_EQ(slot[8], 2);
        EXPECT_FALSE(h->root_bytes.empty());
        EXPECT_EQ(h->height, height);
        // the root page's place in the file holds something else
        std::string file = read_file(path);
        const uint64_t root_at = ixf::page_offset(h->root, h->page_size);
        EXPECT_TRUE(root_at + h->page_size > file.size() ||
                    file.compare(root_at, h->root_bytes.size(), h->root_bytes) != 0);
        auto other = open_ix(path, f);
        ASSERT_TRUE(other);
        EXPECT_EQ(contents(*other), m);
        EXPECT_EQ(other->seek(wide_key(n + 7))->recno, m.lower_bound({wide_key(n + 7), 0})->second);
        Model scanned;
        auto r = other->scan([&](std::string_view key, uint32_t recno) {
            scanned.emplace(std::string(key), recno);
        });
        ASSERT_TRUE(r) << r.status().to_string();
        EXPECT_EQ(scanned, m);
        // a changed byte of the carried root, under a valid slot checksum: damage
        std::string enc = ixf::encode_header(*h);
        enc[enc.size() - 1] ^= 0x01;  // the root's last used byte
        uint32_t body = 0;
        std::memcpy(&body, enc.data() + 16, 4);
        const uint32_t crc = ixf::crc32c(enc.data() + 16, body);
        std::memcpy(enc.data() + 12, &crc, 4);
        write_at(path, at, enc);
        auto damaged = open_ix(path, f);  // the header is sound
        ASSERT_TRUE(damaged);
        EXPECT_EQ(damaged->seek(wide_key(1)).status().code(), Code::Corruption);
        EXPECT_EQ(damaged->verify().status().code(), Code::Corruption);
        EXPECT_EQ(damaged->scan([](std::string_view, uint32_t) {}).status().code(),
                  Code::Corruption);
    }
}

TEST(IndexFile, ForeignDamagedOrMismatchedFilesAreCorruption) {
    TempDir dir;
    Fields f = wide_fields();
    KeyExpr k = expr("k", f);
    Model m;
    for (uint32_t v = 1; v <= 300; ++v) m.emplace(wide_key(v), v);
    std::string path = dir.file("W");
    ASSERT_TRUE(build_from(path, k, m));
    std::string good;
    {
        std::ifstream in(path, std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(in), {});
    }
    auto write = [&](const std::string& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    };
    auto open_and_check = [&]() -> Status {
        auto ix = IndexFile::open(default_env(), path, f, {});
        if (!ix) return ix.status();
        Model got;
        auto r = (*ix)->verify([&](const Entry& e) {
            got.emplace(e.key, e.recno);
            return Status::ok();
        });
        if (!r) return r.status();
        EXPECT_EQ(got, m);  // when it opens at all, it holds exactly what was built
        return Status::ok();
    };
    struct Case {
        const char* what;
        std::string bytes;
        const char* detail;
    } cases[] = {
        {"text file", std::string("ecodi;enome\n1;ARROZ\n") + std::string(9000, 'x'),
         "not an index file of this program (byte 0)"},
        {"empty", "", "shorter than an index header"},
        {"cut in the header", good.substr(0, 5000), "shorter than an index header"},
        {"cut in the pages", good.substr(0, good.size() - 100), "bytes long; its"},
        {"zeros", std::string(good.size(), '\0'), "not an index file"},
    };
    for (const auto& c : cases) {
        write(c.bytes);
        Status s = open_and_check();
        EXPECT_EQ(s.code(), Code::Corruption) << c.what;
        EXPECT_EQ(s.path(), path);
        EXPECT_NE(s.detail().find(c.detail), std::string::npos) << c.what << ": " << s.detail();
    }
    // every flipped byte is noticed or harmless (a header slot has a twin)
    int noticed = 0;
    for (size_t at = 0; at < good.size(); at += 211) {
        std::string bad = good;
        bad[at] ^= 0x5A;
        write(bad);
        Status s = open_and_check();
        if (!s) {
            EXPECT_EQ(s.code(), Code::Corruption) << "byte " << at;
            EXPECT_NE(s.detail().find("(byte "), std::string::npos) << s.detail();
            ++noticed;
        } else {
            EXPECT_LT(at, ixf::kHeaderArea) << "a flipped page byte went unnoticed";
        }
    }
    EXPECT_GT(noticed, 0);
    // the right format on another table: the expression must compile to the same key
    write(good);
    auto other = IndexFile::open(default_env(), path, layout({{"k", 'C', 20}}), {});
    EXPECT_EQ(other.status().code(), Code::Corruption);
    auto none = IndexFile::open(default_env(), path, layout({{"x", 'C', 200}}), {});
    EXPECT_NE(none.status().detail().find("no field named K"), std::string::npos);
    EXPECT_EQ(IndexFile::open(default_env(), dir.file("missing"), f, {}).status().code(),
              Code::NotFound);
}

// The countdown loop: fail the 1st, 2nd, 3rd ... I/O call of an operation
// until it runs through; after each failure the file verifies and holds the
// old or the new state, and the handle goes on working.
TEST(IndexFile, EveryFailedCallOfInsertEraseReplaceAndBuildLeavesOldOrNewState) {
    TempDir dir;
    Fields f = wide_fields();
    KeyExpr k = expr("k", f);
    Model m;
    for (uint32_t v = 1; v <= 500; ++v) m.emplace(wide_key(v), v);
    std::string path = dir.file("W");
    FaultEnv fenv(default_env());

    enum Op { Insert, Erase, Build, Replace };
    for (Op op : {Insert, Erase, Build, Replace}) {
        ASSERT_TRUE(build_from(path, k, m));
        Model next = m;
        uint32_t v = 4000 + op;  // a new key in the middle of a full leaf: splits up to the root
        std::string key = wide_key(250) + "";
        if (op == Insert) next.emplace(key, v);
        if (op == Erase) next.erase(next.find({wide_key(250), 250}));
        if (op == Build) next.emplace(key, v);
        if (op == Replace) {  // leaves one leaf, splits another: both in one commit
            next.erase(next.find({wide_key(250), 250}));
            next.emplace(wide_key(100), 250);
        }
        auto ix = open_ix(path, f, {}, fenv);
        ASSERT_TRUE(ix);
        bool done = false;
        for (int n = 1; !done && n < 500; ++n) {
            fenv.fail_at(n);
            Status s = op == Insert    ? ix->insert(key, v)
                       : op == Erase   ? ix->erase(wide_key(250), 250)
                       : op == Replace ? ix->replace(wide_key(250), wide_key(100), 250)
                                       : build_from(path, k, next, fenv);
            done = !fenv.fired();
            fenv.disarm();
            if (done) {
                ASSERT_TRUE(s) << s.to_string();
            } else {
                ASSERT_FALSE(s) << "call " << n << " failed and the operation said ok";
            }
            Model now = contents_of(path, f);
            ASSERT_TRUE(now == m || now == next) << "op " << op << " call " << n;
            if (!done && now == next) {  // failed after the commit point: undo for the next round
                ASSERT_TRUE(build_from(path, k, m));
                ix = open_ix(path, f, {}, fenv);
            }
            if (op == Build && !done) ix = open_ix(path, f, {}, fenv);
        }
        ASSERT_TRUE(done);
        EXPECT_EQ(contents_of(path, f), next);
        if (op != Build) {  // the same handle still reads and writes
            EXPECT_TRUE(ix->insert(wide_key(1), 99999));
            EXPECT_EQ(ix->seek(wide_key(1))->recno, 1u);
        }
        for (auto& e : std::filesystem::directory_iterator(dir.path()))
            EXPECT_EQ(e.path().filename(), "W") << "left behind: " << e.path();
    }
}

// A commit under a hold reads no header: it builds on the state this open
// knows. A commit that failed after its header slot reached the file (a
// failed sync) must leave the next one to read the file again, or that one
// would take its pages from the free list of the state before and write
// over pages the file's current state uses: a process killed in the middle
// would leave that state damaged.
TEST(IndexFile, ACommitUnderAHoldAfterAFailedOneBuildsOnTheFile) {
    TempDir dir;
    Fields f = wide_fields();
    KeyExpr k = expr("k", f);
    Model m;
    for (uint32_t v = 1; v <= 500; ++v) m.emplace(wide_key(v), v);
    const std::pair<std::string, uint32_t> a{wide_key(250), 4001}, b{wide_key(251), 4002};
    std::string path = dir.file("W");
    FaultEnv fenv(default_env());
    int after_header = 0;  // rounds in which the first commit failed with its header written
    bool first_done = false;
    for (int n1 = 1; !first_done; ++n1) {
        ASSERT_LT(n1, 50);
        for (int n2 = 1; n2 < 12; ++n2) {
            ASSERT_TRUE(build_from(path, k, m));
            auto ix = open_ix(path, f, {.sync = true}, fenv);
            ASSERT_TRUE(ix);
            ASSERT_TRUE(ix->hold_for_write());
            fenv.fail_at(n1);
            Status s1 = ix->insert(a.first, a.second);
            first_done = !fenv.fired();
            fenv.disarm();
            if (first_done) break;
            ASSERT_FALSE(s1);
            fenv.fail_at(n2, true);  // killed at call n2 of the second commit
            (void)ix->insert(b.first, b.second);
            fenv.disarm();
            ix->release_hold();
            ix.reset();
            auto check = open_ix(path, f);
            ASSERT_TRUE(check);
            Model now = contents(*check);
            Model with_a = m, with_b = m, with_both = m;
            with_a.insert(a);
            with_b.insert(b);
            with_both.insert(a);
            with_both.insert(b);
            ASSERT_TRUE(now == m || now == with_a || now == with_b || now == with_both)
                << "first commit failed at call " << n1 << ", second killed at call " << n2;
            if (n2 == 1 && now == with_a) ++after_header;
        }
    }
    EXPECT_GT(after_header, 0);  // the case this test is about came up
}

namespace {

// Files that answer like a network client's: their reads are not known to
// see other opens' writes unless a lock is taken.
class NetworkLikeFile final : public File {
  public:
    explicit NetworkLikeFile(std::unique_ptr<File> f) : f_(std::move(f)) {}
    Status read_at(uint64_t o, void* b, size_t n, size_t* g) override {
        return f_->read_at(o, b, n, g);
    }
    Status write_at(uint64_t o, const void* b, size_t n) override { return f_->write_at(o, b, n); }
    Result<uint64_t> size() override { return f_->size(); }
    Status truncate(uint64_t n) override { return f_->truncate(n); }
    Status sync() override { return f_->sync(); }
    Status lock(uint64_t o, uint64_t l, LockKind k) override { return f_->lock(o, l, k); }
    Status unlock(uint64_t o, uint64_t l) override { return f_->unlock(o, l); }
    const std::string& path() const override { return f_->path(); }
    Result<FileId> id() override { return f_->id(); }

  private:
    std::unique_ptr<File> f_;
};

class NetworkLikeEnv final : public ForwardingEnv {
  public:
    NetworkLikeEnv() : ForwardingEnv(default_env()) {}
    Result<std::unique_ptr<File>> open(const std::string& p, OpenFlags fl) override {
        auto f = base().open(p, fl);
        if (!f) return f.status();
        return std::unique_ptr<File>(new NetworkLikeFile(std::move(f).value()));
    }
};

}  // namespace

// On a local disk a read whose header is unchanged and whose pages are all
// in the cache goes without the index lock, so a writer that holds it does
// not hold up readers; a change is still seen at the next read. Where reads
// are not known to be coherent without a lock (a network share), every read
// still takes it and waits for the writer.
TEST(IndexFile, ReadsSkipTheLockOnlyWhereTheFileSystemKeepsThemCoherent) {
    TempDir dir;
    Fields f = wide_fields();
    KeyExpr k = expr("k", f);
    Model m;
    for (uint32_t v = 1; v <= 300; ++v) m.emplace(wide_key(v), v);
    const std::string path = dir.file("W");
    ASSERT_TRUE(build_from(path, k, m));
    NetworkLikeEnv net;
    auto local = open_ix(path, f, {.lock_wait_ms = 0});
    auto remote = open_ix(path, f, {.lock_wait_ms = 0}, net);
    auto writer = open_ix(path, f);
    ASSERT_TRUE(local && remote && writer);
    for (IndexFile* ix : {local.get(), remote.get()}) ASSERT_EQ(ix->seek(wide_key(5))->recno, 5u);

    auto holder = default_env().open(path, {.write = true});
    ASSERT_TRUE(holder);
    ASSERT_TRUE((*holder)->lock(0x40000000, 1, LockKind::Write));  // a writer mid-commit
    auto seen = local->seek(wide_key(5));
    ASSERT_TRUE(seen) << seen.status().to_string();
    EXPECT_EQ(seen->recno, 5u);
    EXPECT_EQ(*local->count(), 300u);
    EXPECT_EQ(remote->seek(wide_key(5)).status().code(), Code::Locked);
    EXPECT_EQ(remote->count().status().code(), Code::Locked);
    ASSERT_TRUE((*holder)->unlock(0x40000000, 1));

    // A commit elsewhere: both see it at once, the local reader through the header.
    ASSERT_TRUE(writer->replace(wide_key(5), wide_key(996), 5));
    for (IndexFile* ix : {local.get(), remote.get()}) {
        auto e = ix->seek(wide_key(5));
        ASSERT_TRUE(e) << e.status().to_string();
        EXPECT_EQ(e->recno, 6u);  // key 5 is gone: the entry after it
        EXPECT_EQ(ix->seek(wide_key(996))->recno, 5u);
        EXPECT_EQ(*ix->count(), 300u);
    }
}
