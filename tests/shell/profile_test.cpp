#include "shell/profile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/cp1252.h"
#include "scratch_dir.h"
#include "shell/password_hash.h"

using namespace est;

namespace {
Profile sample() {
    Profile p;
    p.empresa = base::W("P A D A R I A    P Ã O    D O C E");
    p.siglaemp = "PDC";
    p.razaosocial = base::W("Padaria Pão Doce Ltda");
    p.cnpjuridica = "CNPJ 12.345.678/0001-90";
    p.enderemp = base::W("Rua das Flores, 12 - São Paulo");
    p.usoprincipal = "Receitas";
    p.percmaxcom = *base::Decimal::parse("7,5");
    p.support = {"suporte@example.com", "(11) 90000-0000", "(11) 3000-0000, (11) 3000-0001",
                 "(11) 98888-0000",     "(11) 3000-0002",  "https://example.com"};
    p.senha_padrao[4] = hash_password("A1B2C");
    p.fator_base = 17;
    p.meses_historico = 36;
    p.gravacao_sincronizada = true;
    PrinterSetting f;
    f.name = "Arquivo PDF";
    f.folder = "impressos";
    f.offset_x_mm = *base::Decimal::parse("-1,5");
    p.printers.push_back(f);
    return p;
}
}  // namespace

TEST(Profile, WritesAndReadsBackEveryValue) {
    Profile p = sample();
    zz_test::ScratchDir scratch("zz_profile_");
    const std::string path = scratch.file("perfil.toml");
    ASSERT_EQ(save_profile(path, p), "");
    ProfileLoad l = load_profile(path);
    ASSERT_TRUE(l.profile) << l.error;
    const Profile& q = *l.profile;
    EXPECT_EQ(q.empresa, p.empresa);
    EXPECT_EQ(q.razaosocial, p.razaosocial);
    EXPECT_EQ(q.enderemp, p.enderemp);
    EXPECT_EQ(q.usoprincipal, "Receitas");
    EXPECT_EQ(q.percmaxcom, p.percmaxcom);
    EXPECT_EQ(q.support.fonessuporte, p.support.fonessuporte);
    EXPECT_EQ(q.fator_base, 17);
    EXPECT_EQ(q.meses_historico, 36);
    EXPECT_TRUE(q.gravacao_sincronizada);
    EXPECT_TRUE(verify_password(q.senha_padrao[4], "A1B2C"));
    EXPECT_EQ(q.senha_padrao[0], "");
    ASSERT_EQ(q.printers.size(), 1u);
    EXPECT_EQ(q.printers[0].folder, "impressos");
    EXPECT_EQ(q.printers[0].offset_x_mm, p.printers[0].offset_x_mm);
}

TEST(Profile, AWrongValueNamesTheFileTheKeyAndWhatIsAllowed) {
    std::string good = profile_text(sample());
    auto with = [&](const std::string& from, const std::string& to) {
        std::string t = good;
        auto pos = t.find(from);
        EXPECT_NE(pos, std::string::npos) << from;
        return t.replace(pos, from.size(), to);
    };
    struct Case {
        std::string text, expect;
    } cases[] = {
        {with("usoprincipal = \"Receitas\"", "usoprincipal = \"Padaria\""),
         "perfil.toml: key 'uso.usoprincipal': is \"Padaria\"; allowed: \"Padrao\", \"Receitas\", "
         "\"Salao\""},
        {with("siglaemp = \"PDC\"", "siglaemp = \"pd\""),
         "key 'empresa.siglaemp': must be 3 capital letters"},
        {with("siglaemp = \"PDC\"\n", ""), "key 'empresa.siglaemp': missing"},
        {with("percmaxcom = \"7,50\"", "percmaxcom = \"sete\""), "key 'uso.percmaxcom'"},
        {with("percmaxcom = \"7,50\"", "percmaxcom = 130"), "from 0 to 100"},
        {with("padrao1 = \"\"", "padrao1 = \"A1B2C\""),
         "key 'senhas.padrao1': must be a password hash"},
        {with("formato = \"pdf\"", "formato = \"png\""), "key 'impressora[0].formato'"},
        {with("usaproditem = \"P\"", "usaproditem = P"), "perfil.toml: line"},
        // hostile or absurd values
        {with("m=65536,", "m=4194304,"), "key 'senhas.padrao5': asks more of the machine"},
        {with("m=65536,t=2,", "m=65536,t=5000,"), "key 'senhas.padrao5'"},
        {good + "\n[[impressora]]\nnome = \"Arquivo PDF\"\n",
         "key 'impressora[1].nome': is \"Arquivo PDF\" again"},
        {with("pasta = \"impressos\"", "pasta = \"../x\""), "key 'impressora[0].pasta'"},
        {with("pasta = \"impressos\"", "pasta = \"a/../../x\""), "key 'impressora[0].pasta'"},
        {with("pasta = \"impressos\"", "pasta = \"/tmp/x\""), "key 'impressora[0].pasta'"},
        {with("papel = \"A4\"", "papel = \"0x0mm\""), "key 'impressora[0].papel'"},
        {with("papel = \"A4\"", "papel = \"1x1mm\""), "from 10 to 1500 mm"},
        {with("papel = \"A4\"", "papel = \"999999x999999mm\""), "key 'impressora[0].papel'"},
        {with("papel = \"A4\"", "papel = \"A9\""), "key 'impressora[0].papel'"},
        {with("meses = 36", "meses = 0"), "key 'historico.meses': must be a whole number"},
        {with("meses = 36", "meses = \"24\""), "key 'historico.meses'"},
        {with("meses = 36", "meses = 99999999999"), "key 'historico.meses'"},
        {with("sincronizada = true", "sincronizada = \"sim\""),
         "key 'gravacao.sincronizada': must be true or false"},
    };
    for (auto& c : cases) {
        ProfileLoad l = parse_profile(c.text, "perfil.toml");
        EXPECT_FALSE(l.profile);
        EXPECT_NE(l.error.find(c.expect), std::string::npos) << l.error;
    }
    EXPECT_TRUE(parse_profile(good, "perfil.toml").profile);
    // a profile of an older folder, without the section: 24 months
    auto old = parse_profile(with("\n[historico]\n", "\n[x]\n"), "perfil.toml");
    ASSERT_TRUE(old.profile) << old.error;
    EXPECT_EQ(old.profile->meses_historico, 24);
    // without synced writes: off
    auto unsynced = parse_profile(with("\nsincronizada = true\n", "\n"), "perfil.toml");
    ASSERT_TRUE(unsynced.profile) << unsynced.error;
    EXPECT_FALSE(unsynced.profile->gravacao_sincronizada);
    EXPECT_TRUE(
        parse_profile(with("papel = \"A4\"", "papel = \"100x50mm\""), "perfil.toml").profile);
}

// A file printer's folder that is a link, out of the working folder or to
// a folder inside it, is refused (jobs never follow one). Saving keeps the file's
// permissions and writes through no link planted beside it.
TEST(Profile, FolderLinksAndSavedPermissions) {
    namespace fs = std::filesystem;
    zz_test::ScratchDir scratch("zz_profile_dir_"), scratch_outside("zz_profile_out_");
    const fs::path dir = scratch.path(), outside = scratch_outside.path();
    fs::create_directories(dir / "dentro");
    fs::create_directories(outside);
    fs::create_symlink(outside, dir / "fora");
    fs::create_symlink(dir / "dentro", dir / "atalho");
    const std::string path = (dir / "perfil.toml").string();
    Profile p = sample();
    for (const auto& [folder, ok] :
         {std::pair{"fora", false}, {"fora/sub", false}, {"atalho", false}, {"impressos", true}}) {
        p.printers[0].folder = folder;
        ASSERT_EQ(save_profile(path, p), "");
        ProfileLoad l = load_profile(path);
        EXPECT_EQ(static_cast<bool>(l.profile), ok) << folder << ": " << l.error;
        if (!ok) {
            EXPECT_NE(l.error.find("key 'impressora[0].pasta'"), std::string::npos) << l.error;
        }
    }
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_EQ(save_profile(path, p), "");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // A link planted at the temporary name the save picks first (to a file
    // outside, and dangling): the save writes through neither, and takes
    // the next name.
    const fs::path victim = outside / "alvo.txt";
    std::ofstream(victim) << "intocado";
    for (const fs::path& target : {victim, outside / "inexistente"}) {
        SCOPED_TRACE(target);
        const std::string planted = path + ".plantado.tmp";
        fs::create_symlink(target, planted);
        int calls = 0;
        p.printers[0].folder = "impressos";
        ASSERT_EQ(save_profile(path, p,
                               [&](const std::string& t) {
                                   return ++calls == 1 ? planted : temporary_name(t);
                               }),
                  "");
        EXPECT_EQ(calls, 2);
        EXPECT_TRUE(load_profile(path).profile);
        std::ifstream in(victim);
        std::string left((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(left, "intocado");
        EXPECT_FALSE(fs::exists(outside / "inexistente"));
        EXPECT_TRUE(fs::is_symlink(planted));  // left as found, never followed
        fs::remove(planted);
    }
    // nothing but the profile and what the test made is left in the folder
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"atalho", "dentro", "fora", "perfil.toml"}));
}
