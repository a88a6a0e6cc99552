/*
 * Takes a filled Profile through its written form and back, and checks which texts and files the
 * reader refuses and with what message. sample() is the common starting point. Tests of values and
 * keys turn it into text with profile_text, change one piece and hand the result to parse_profile,
 * while tests that need a real file go through save_profile and load_profile in a scratch folder.
 * A load gives a profile or an error naming the key at fault, and the Portuguese wording of those
 * errors is part of what is checked. Each test builds its own data, so they can run in any order.
 */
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
// The tests below search the written form of this profile for exact pieces such as siglaemp =
// "PDC" or meses = 36. A value changed here must be changed in those searches as well.
Profile sample() {
    Profile p;
    p.empresa = base::W("P A D A R I A    P Ã O    D O C E");
    p.siglaemp = "PDC";
    p.razaosocial = base::W("Padaria Pão Doce Ltda");
    p.cnpjuridica = "CNPJ 12.345.678/0001-90";
    p.enderemp = base::W("Rua das Flores, 12 - São Paulo");
    p.usoprincipal = "Receitas";
    // Read with a decimal comma and written with two places: the tests look for "7,50" in the
    // text, not "7,5".
    p.percmaxcom = *base::Decimal::parse("7,5");
    p.support = {"suporte@example.com", "(11) 90000-0000", "(11) 3000-0000, (11) 3000-0001",
                 "(11) 98888-0000",     "(11) 3000-0002",  "https://example.com"};
    // Index 4 is the key padrao5 in the text, since the keys count from 1. The other four slots
    // stay empty, so this is the one hash that the edits of "m=65536," can hit.
    p.senha_padrao[4] = hash_password("A1B2C");
    p.fator_base = 17;
    // Differs from the 24 months that a profile without the section gets, so a value lost on the
    // way would be noticed.
    p.meses_historico = 36;
    p.gravacao_sincronizada = true;
    // Paper and format are not set here, yet the written text carries "A4" and "pdf", which later
    // tests replace.
    PrinterSetting f;
    f.name = "Arquivo PDF";
    f.folder = "impressos";
    f.offset_x_mm = *base::Decimal::parse("-1,5");
    p.printers.push_back(f);
    return p;
}
}  // namespace

// Covers the file on disk as well as the text: the values pass through save_profile and
// load_profile, accented letters included.
TEST(Profile, WritesAndReadsBackEveryValue) {
    Profile p = sample();
    zz_test::ScratchDir scratch("zz_profile_");
    const std::string path = scratch.file("perfil.toml");
    ASSERT_EQ(save_profile(path, p), "");
    ProfileLoad l = load_profile(path);
    // Has to be an ASSERT: the next line dereferences the profile, which a failed load does not
    // have.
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
    // The profile holds a hash and not the password, so the word is verified against it instead of
    // being read back.
    EXPECT_TRUE(verify_password(q.senha_padrao[4], "A1B2C"));
    EXPECT_EQ(q.senha_padrao[0], "");
    ASSERT_EQ(q.printers.size(), 1u);
    EXPECT_EQ(q.printers[0].folder, "impressos");
    EXPECT_EQ(q.printers[0].offset_x_mm, p.printers[0].offset_x_mm);
    // Goods received from the NF-e: a folder outside the working folder,
    // the plain unit price, test-environment invoices.
    Profile n = sample();
    n.nfe_pasta = "/home/loja/Downloads/NFe";
    n.nfe_custo = "unitario";
    n.nfe_homologacao = "S";
    // Writes over the file of the first half, so the load below also shows that a second save
    // replaces the earlier content.
    ASSERT_EQ(save_profile(path, n), "");
    ProfileLoad ln = load_profile(path);
    ASSERT_TRUE(ln.profile) << ln.error;
    EXPECT_EQ(ln.profile->nfe_pasta, n.nfe_pasta);
    EXPECT_EQ(ln.profile->nfe_custo, "unitario");
    EXPECT_EQ(ln.profile->nfe_homologacao, "S");
    // The 19 is the length of custo = "aquisicao" with its quotes. The position is found in one
    // written text and used in another, so both must have the same length up to that key.
    ProfileLoad bad = parse_profile(profile_text(sample()).replace(
                                        profile_text(sample()).find("custo = \"aquisicao\""), 19,
                                        "custo = \"medio\""),
                                    "perfil.toml");
    EXPECT_FALSE(bad.profile);
    EXPECT_NE(bad.error.find("nfe.custo"), std::string::npos) << bad.error;
}

TEST(Profile, AWrongValueNamesTheFileTheKeyAndWhatIsAllowed) {
    std::string good = profile_text(sample());
    // Swaps the first match in a fresh copy, so the cases do not build on one another. The check
    // names a search text that the profile no longer holds, because replace at npos would then
    // throw std::out_of_range without saying which one it was.
    auto with = [&](const std::string& from, const std::string& to) {
        std::string t = good;
        auto pos = t.find(from);
        EXPECT_NE(pos, std::string::npos) << from;
        return t.replace(pos, from.size(), to);
    };
    // expect is a piece of the message, not all of it: some cases pin the full sentence, others
    // just the key.
    struct Case {
        std::string text, expect;
    } cases[] = {
        {with("usoprincipal = \"Receitas\"", "usoprincipal = \"Padaria\""),
         "perfil.toml: chave 'uso.usoprincipal': é \"Padaria\"; permitidos: \"Padrao\", "
         "\"Receitas\", \"Salao\""},
        {with("siglaemp = \"PDC\"", "siglaemp = \"pd\""),
         "chave 'empresa.siglaemp': deve ter 3 letras maiúsculas"},
        {with("siglaemp = \"PDC\"\n", ""), "chave 'empresa.siglaemp': falta"},
        {with("percmaxcom = \"7,50\"", "percmaxcom = \"sete\""), "chave 'uso.percmaxcom'"},
        {with("percmaxcom = \"7,50\"", "percmaxcom = 130"), "de 0 a 100"},
        {with("padrao1 = \"\"", "padrao1 = \"A1B2C\""),
         "chave 'senhas.padrao1': deve ser um resumo de senha"},
        {with("formato = \"pdf\"", "formato = \"png\""), "chave 'impressora[0].formato'"},
        {with("usaproditem = \"P\"", "usaproditem = P"), "perfil.toml: linha"},
        // hostile or absurd values
        {with("m=65536,", "m=4194304,"), "chave 'senhas.padrao5': pede mais do computador"},
        {with("m=65536,t=2,", "m=65536,t=5000,"), "chave 'senhas.padrao5'"},
        {good + "\n[[impressora]]\nnome = \"Arquivo PDF\"\n",
         "chave 'impressora[1].nome': é \"Arquivo PDF\" de novo"},
        {with("pasta = \"impressos\"", "pasta = \"../x\""), "chave 'impressora[0].pasta'"},
        {with("pasta = \"impressos\"", "pasta = \"a/../../x\""), "chave 'impressora[0].pasta'"},
        {with("pasta = \"impressos\"", "pasta = \"/tmp/x\""), "chave 'impressora[0].pasta'"},
        {with("papel = \"A4\"", "papel = \"0x0mm\""), "chave 'impressora[0].papel'"},
        {with("papel = \"A4\"", "papel = \"1x1mm\""), "de 10 a 1500 mm"},
        {with("papel = \"A4\"", "papel = \"999999x999999mm\""), "chave 'impressora[0].papel'"},
        {with("papel = \"A4\"", "papel = \"A9\""), "chave 'impressora[0].papel'"},
        {with("meses = 36", "meses = 0"), "chave 'historico.meses': deve ser um número inteiro"},
        {with("meses = 36", "meses = \"24\""), "chave 'historico.meses'"},
        {with("meses = 36", "meses = 99999999999"), "chave 'historico.meses'"},
        {with("sincronizada = true", "sincronizada = \"sim\""),
         "chave 'gravacao.sincronizada': deve ser true ou false"},
    };
    // parse_profile works on the text alone. The file name passed along is what the messages begin
    // with, so no such file needs to exist.
    for (auto& c : cases) {
        ProfileLoad l = parse_profile(c.text, "perfil.toml");
        EXPECT_FALSE(l.profile);
        EXPECT_NE(l.error.find(c.expect), std::string::npos) << l.error;
    }
    // The unedited text loads, which shows that the refusals above come from the edits and not
    // from the sample.
    EXPECT_TRUE(parse_profile(good, "perfil.toml").profile);
    // a profile of an older folder, without the section: 24 months
    const std::string section =
        good.substr(good.find("\n[historico]\n"),
                    good.find("meses = 36\n") + 11 - good.find("\n[historico]\n"));
    // section runs from the line break before [historico] to the end of its meses line, 11
    // characters counting the line break. One line break is put back so that the lines around the
    // cut do not run together.
    auto old = parse_profile(with(section, "\n"), "perfil.toml");
    ASSERT_TRUE(old.profile) << old.error;
    EXPECT_EQ(old.profile->meses_historico, 24);
    // without synced writes: off
    auto unsynced = parse_profile(with("\nsincronizada = true\n", "\n"), "perfil.toml");
    ASSERT_TRUE(unsynced.profile) << unsynced.error;
    EXPECT_FALSE(unsynced.profile->gravacao_sincronizada);
    // A size of one's own is accepted beside the named papers when both sides lie within 10 to
    // 1500 mm, as 100 and 50 do.
    EXPECT_TRUE(
        parse_profile(with("papel = \"A4\"", "papel = \"100x50mm\""), "perfil.toml").profile);
}

// A key no reader asks for stops the load, named with its line and the
// nearest known key: a misspelt setting must not fall back to its default.
TEST(Profile, AnUnknownKeyIsNamedWithItsLineAndTheNearestKnownKey) {
    const std::string good = profile_text(sample());
    auto line_of = [&](const std::string& text, const std::string& what) {
        return std::to_string(std::count(text.begin(), text.begin() + text.find(what), '\n') + 1);
    };
    // Changes the first match only, so the order of sections in the written profile matters for
    // short searches such as "pasta = ", which has to meet the printer's key first.
    auto with = [&](const std::string& from, const std::string& to) {
        std::string t = good;
        t.replace(t.find(from), from.size(), to);
        return t;
    };
    // key is the name the message gives, line_of the text whose line it must report, and nearest
    // the suggested key. An empty nearest means that the message ends after the line number.
    struct Case {
        std::string text, key, line_of, nearest;
    } cases[] = {
        // a typo of a key in its section
        {with("usaprvenda =", "usaprevenda ="), "uso.usaprevenda", "usaprevenda", "uso.usaprvenda"},
        // a misspelt section of tables: the section is named, not its keys
        {with("[[impressora]]", "[[impresora]]"), "impresora", "[[impresora]]", "impressora"},
        {with("[empresa]", "[empressa]"), "empressa", "[empressa]", "empresa"},
        // a key of an element of [[impressora]]
        {with("pasta = ", "pastas = "), "impressora.pastas", "pastas", "impressora.pasta"},
        // a key in the wrong section: the section that has it
        {with("[suporte]\n", "[suporte]\nmeses = 12\n"), "suporte.meses", "meses = 12",
         "historico.meses"},
        // nothing near
        {good + "\n[extra]\nqualquer = 1\n", "extra", "[extra]", ""},
    };
    for (const Case& c : cases) {
        ProfileLoad l = parse_profile(c.text, "perfil.toml");
        EXPECT_FALSE(l.profile) << c.key;
        // Built in full and compared as a whole, unlike the pieces in the test above. The first
        // case gives "chave desconhecida 'uso.usaprevenda' na linha N; seria 'uso.usaprvenda'?"
        // after the file name, so a suggestion where none is expected fails too.
        std::string want = "perfil.toml: chave desconhecida '" + c.key + "' na linha " +
                           line_of(c.text, c.line_of);
        if (!c.nearest.empty()) want += "; seria '" + c.nearest + "'?";
        EXPECT_EQ(l.error, want);
    }
    // The misspelt key is named rather than the setting it leaves missing.
    ProfileLoad l = parse_profile(with("siglaemp =", "siglaemps ="), "perfil.toml");
    EXPECT_NE(l.error.find("chave desconhecida 'empresa.siglaemps'"), std::string::npos) << l.error;
    // Every key the program writes is one it reads: the written profile,
    // with every optional key present, loads.
    Profile full = sample();
    // From here on the values that sample() leaves unset are filled in, so that their keys appear
    // in the text. An optional key added to the writer belongs here too, or this check will not
    // cover it.
    full.instance_dir = "/run/user/1000";
    full.printers[0].offset_y_mm = *base::Decimal::parse("2");
    // A second printer with a name and an offset but no folder. Its name must differ from the
    // first one's, since a repeated printer name is refused.
    PrinterSetting cups;
    cups.name = "Etiquetas";
    cups.offset_x_mm = *base::Decimal::parse("1");
    full.printers.push_back(cups);
    // Copies the one valid hash into the other slots, because a plain word there would be refused
    // as not being a password hash.
    for (int i = 0; i < 5; ++i) full.senha_padrao[i] = full.senha_padrao[4];
    ProfileLoad back = parse_profile(profile_text(full), "perfil.toml");
    EXPECT_TRUE(back.profile) << back.error;
}

// A file printer's folder that is a link, out of the working folder or to
// a folder inside it, is refused (jobs never follow one). Saving keeps the file's
// permissions and writes through no link planted beside it.
TEST(Profile, FolderLinksAndSavedPermissions) {
    namespace fs = std::filesystem;
    // Two separate scratch folders, so that a link from the first to the second really leaves the
    // folder that holds the profile.
    zz_test::ScratchDir scratch("zz_profile_dir_"), scratch_outside("zz_profile_out_");
    const fs::path dir = scratch.path(), outside = scratch_outside.path();
    fs::create_directories(dir / "dentro");
    fs::create_directories(outside);
    fs::create_symlink(outside, dir / "fora");
    fs::create_symlink(dir / "dentro", dir / "atalho");
    const std::string path = (dir / "perfil.toml").string();
    Profile p = sample();
    // In "fora/sub" the link is a parent and not the last part of the path, so looking at the last
    // part alone would miss it. "impressos" does not exist yet and is still accepted. It stands
    // last so that the profile used after the loop is a valid one.
    for (const auto& [folder, ok] :
         {std::pair{"fora", false}, {"fora/sub", false}, {"atalho", false}, {"impressos", true}}) {
        p.printers[0].folder = folder;
        // The save succeeds even with a folder that will be refused: the check of links is made on
        // loading.
        ASSERT_EQ(save_profile(path, p), "");
        ProfileLoad l = load_profile(path);
        EXPECT_EQ(static_cast<bool>(l.profile), ok) << folder << ": " << l.error;
        if (!ok) {
            EXPECT_NE(l.error.find("chave 'impressora[0].pasta'"), std::string::npos) << l.error;
        }
    }
    // Owner-only is narrower than what a new file gets under a common umask, so a save that put a
    // fresh file in place without carrying the mode over would show here.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_EQ(save_profile(path, p), "");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // A link planted at the temporary name the save picks first (to a file
    // outside, and dangling): the save writes through neither, and takes
    // the next name.
    const fs::path victim = outside / "alvo.txt";
    // The unnamed stream closes at the end of the statement, so the text is in the file before any
    // save runs.
    std::ofstream(victim) << "intocado";
    for (const fs::path& target : {victim, outside / "inexistente"}) {
        SCOPED_TRACE(target);
        const std::string planted = path + ".plantado.tmp";
        fs::create_symlink(target, planted);
        int calls = 0;
        p.printers[0].folder = "impressos";
        // The third argument supplies the temporary names. It answers the first request with the
        // planted link and later ones through temporary_name, which makes the clash certain
        // instead of a matter of chance.
        ASSERT_EQ(save_profile(path, p,
                               [&](const std::string& t) {
                                   return ++calls == 1 ? planted : temporary_name(t);
                               }),
                  "");
        // One call for the taken name and one for the free name. A count of 1 would mean that the
        // planted name had been accepted.
        EXPECT_EQ(calls, 2);
        EXPECT_TRUE(load_profile(path).profile);
        std::ifstream in(victim);
        std::string left((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(left, "intocado");
        // Opening a dangling link for writing can create the file it points to, so this absence
        // shows that the second link was not followed.
        EXPECT_FALSE(fs::exists(outside / "inexistente"));
        EXPECT_TRUE(fs::is_symlink(planted));  // left as found, never followed
        // The next round plants its link at the same path, and create_symlink throws when
        // something is already there.
        fs::remove(planted);
    }
    // nothing but the profile and what the test made is left in the folder
    std::vector<std::string> names;
    // The directory iterator gives no fixed order, hence the sort before comparing with a list
    // written in alphabetical order. The list also shows that no temporary file stays behind and
    // that neither saving nor loading creates "impressos".
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"atalho", "dentro", "fora", "perfil.toml"}));
}
