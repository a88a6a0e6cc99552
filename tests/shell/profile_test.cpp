#include "shell/profile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "base/cp1252.h"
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
    std::string path = (std::filesystem::temp_directory_path() /
                        ("zz_profile_" + std::to_string(::getpid()) + ".toml"))
                           .string();
    ASSERT_EQ(save_profile(path, p), "");
    ProfileLoad l = load_profile(path);
    std::filesystem::remove(path);
    ASSERT_TRUE(l.profile) << l.error;
    const Profile& q = *l.profile;
    EXPECT_EQ(q.empresa, p.empresa);
    EXPECT_EQ(q.razaosocial, p.razaosocial);
    EXPECT_EQ(q.enderemp, p.enderemp);
    EXPECT_EQ(q.usoprincipal, "Receitas");
    EXPECT_EQ(q.percmaxcom, p.percmaxcom);
    EXPECT_EQ(q.support.fonessuporte, p.support.fonessuporte);
    EXPECT_EQ(q.fator_base, 17);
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
    };
    for (auto& c : cases) {
        ProfileLoad l = parse_profile(c.text, "perfil.toml");
        EXPECT_FALSE(l.profile);
        EXPECT_NE(l.error.find(c.expect), std::string::npos) << l.error;
    }
    EXPECT_TRUE(parse_profile(good, "perfil.toml").profile);
}
