#include "run_fixture.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <regex>
#include <stdexcept>

#include "shell/app.h"
#include "shell/confiest.h"
#include "shell/erros.h"
#include "shell/init.h"
#include "shell/profile.h"
#include "shell/zoze1vod.h"

namespace est::testing {

namespace fs = std::filesystem;

namespace {
// Test-only process state: one initialised folder per kind that later
// folders are copied from (the initialiser hashes five passwords, which
// takes a while under the sanitizers).
struct Template {
    fs::path dir;
    std::string init_output;
};
std::map<std::string, Template> g_templates;

// A new, empty folder made under a name that no file had: mkdtemp creates
// it. A name built from the pid alone is not enough: a test process that was
// killed leaves its folders behind, and a later process that gets the same
// pid would then find its folder already there.
fs::path fresh_dir() {
    std::string name =
        (fs::temp_directory_path() / ("zz_run_" + std::to_string(::getpid()) + "_XXXXXX")).string();
    if (::mkdtemp(name.data()) == nullptr)
        throw std::runtime_error("cannot make a test folder " + name + ": " + std::strerror(errno));
    return name;
}
}  // namespace

TestFolder::TestFolder(bool demo, bool receitas, const std::string& today) {
    std::string kind = std::to_string(demo) + std::to_string(receitas) + today;
    auto it = g_templates.find(kind);
    if (it == g_templates.end()) {
        Template t{fresh_dir(), {}};
        InitOptions o;
        o.demo = demo;
        o.receitas = receitas;
        auto clock = base::make_fixed_clock(*base::DateTime::parse_iso(today));
        auto env = xbase::make_posix_env(*clock);
        std::ostringstream out;
        std::string err = init_working_folder(*env, t.dir.string(), o, out);
        if (!err.empty()) throw std::runtime_error(err);
        t.init_output = out.str();
        it = g_templates.emplace(kind, t).first;
        std::atexit([] {
            std::error_code ec;
            for (auto& [k, v] : g_templates) fs::remove_all(v.dir, ec);
        });
    }
    dir_ = fresh_dir();
    fs::copy(it->second.dir, dir_, fs::copy_options::recursive);
    const std::string& text = it->second.init_output;
    std::regex line(R"(entrada (\d)[^:]*: ([A-Z0-9]{5}))");
    for (std::sregex_iterator m(text.begin(), text.end(), line), end; m != end; ++m)
        passwords_[std::stoi((*m)[1]) - 1] = (*m)[2];
}

TestFolder::~TestFolder() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

void TestFolder::use_grid_printer() {
    std::string path = file(kProfileFile);
    ProfileLoad l = load_profile(path);
    if (!l.profile) throw std::runtime_error(l.error);
    l.profile->printers.at(0).format = "grid";
    std::string err = save_profile(path, *l.profile);
    if (!err.empty()) throw std::runtime_error(err);
}

std::unique_ptr<Run> make_run(const fs::path& dir, const std::string& keys, const RunOptions& o,
                              std::ostream* dumps) {
    ProfileLoad l = load_profile((dir / kProfileFile).string());
    if (!l.profile) throw std::runtime_error(l.error);
    auto run =
        std::make_unique<Run>(dir, base::make_fixed_clock(*base::DateTime::parse_iso(o.today)));
    auto script = screen::parse_key_script(keys);
    if (!script) throw std::runtime_error(script.status().to_string());
    run->attach_terminal(
        std::make_unique<screen::HeadlessTerminal>(std::move(script).value(), dumps));
    run->printers = make_printers(*l.profile, dir, /*use_cups=*/false);
    apply_profile(*run, *l.profile);
    Run* r = run.get();
    if (o.install_erros) run->erros = [r](const ErrorReport& e) { return ERROS(*r, e); };
    if (o.load_settings) {
        run->settings.querconfig = "Nao";
        confiest(*run);
    }
    return run;
}

screen::HeadlessTerminal& headless(Run& run) {
    return dynamic_cast<screen::HeadlessTerminal&>(*run.terminal);
}

std::string screen_text(Run& run) {
    screen::HeadlessTerminal& t = headless(run);
    std::string out;
    for (int r = 0; r < t.screen().rows(); ++r) out += t.row(r) + "\n";
    return out;
}

}  // namespace est::testing
