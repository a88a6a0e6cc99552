"""Every command-line path of zoze1vod and xbase, run for real: what each
prints is Brazilian Portuguese (no word of an English word list), each
ends with its exit status, and the manual pages agree with --help.

Run by ctest (python3 -m unittest command_line_test.<group>), with ZZ_PROGRAM and
ZZ_XBASE naming the two programs."""
import os
import pty
import re
import shutil
import subprocess
import tempfile
import unittest

PROGRAM = os.environ.get('ZZ_PROGRAM', 'zoze1vod')
XBASE = os.environ.get('ZZ_XBASE', 'xbase')
HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
MAN_PROGRAM = os.path.join(TOP, 'src', 'shell', 'zoze1vod.1')
MAN_XBASE = os.path.join(TOP, 'src', 'xbase', 'xbase.1')

# Words of English sentences the programs used to print; none is a
# Portuguese word. Option and command names (--backup, index ...) are left
# out of the check before the words are looked at.
ENGLISH = set('''
the is are was be been not and or of to with without from into this that
these there cannot could failed written write error errors missing file files
folder folders records fault faults warning warnings damaged usage unknown
option options needs wrong arguments argument entry password passwords
changed already holds nothing sound key keys table tables header found exists
empty created shown only must allowed line default print stop stops working
archive checksum manifest listed differs while locked lock none has have
restored restoring copied copying again new standard keep safe
fill company name names value values text number numbers held
between more than less which when where what
'''.split())


def words(text):
    """The words of `text` without options (--dir), paths, file names and
    tokens with digits."""
    text = re.sub(r'--?[A-Za-z][A-Za-z-]*', ' ', text)
    text = re.sub(r'\S*(/|\.\w)\S*', ' ', text)  # paths, file names, 12.50
    # tokens holding a digit: a commit hash ("4e17aec288be" is no "be"), codes
    text = re.sub(r'\w*\d\w*', ' ', text)
    return re.findall(r'[A-Za-zÀ-ÿ]+', text)


def english_words(text):
    return sorted({w.lower() for w in words(text) if w.lower() in ENGLISH})


def run(args, stdin='', env=None, cwd=None):
    # The sanitizer build's leak report of the libraries' caches it was told
    # to leave alone is the sanitizer's, not the program's.
    e = dict(os.environ, LSAN_OPTIONS='print_suppressions=0')
    e.update(env or {})
    p = subprocess.run(args, input=stdin.encode(), stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, env=e, cwd=cwd, timeout=60)
    return p.returncode, p.stdout.decode('utf-8'), p.stderr.decode('utf-8')


def man_text(page):
    e = dict(os.environ, MANWIDTH='200', LANG='C.UTF-8', MAN_KEEP_FORMATTING='')
    p = subprocess.run(['man', '--warnings', '-E', 'UTF-8', '-l', page],
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=e, timeout=60)
    return p.returncode, p.stdout.decode('utf-8'), p.stderr.decode('utf-8')


def section(text, title, next_titles):
    """The lines of `text` from the line `title` to the next of `next_titles`."""
    lines = text.splitlines()
    out, inside = [], False
    for line in lines:
        if line.strip() == title:
            inside = True
            continue
        if inside and line.strip() in next_titles:
            break
        if inside:
            out.append(line)
    return '\n'.join(out)


class Base(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix='zz_linha_')

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.tmp, *parts)

    def call(self, args, status, stdin='', env=None, contains=None, data=False):
        """Runs a command; `data`: its standard output is a table's records
        (dump, seek), whose words are the shop's, not the program's."""
        rc, out, err = run(args, stdin, env, cwd=self.tmp)
        shown = ' '.join(args[1:])
        self.assertEqual(rc, status, f'{shown}\n{out}\n{err}')
        bad = english_words(err if data else out + err)
        self.assertEqual(bad, [], f'{shown} prints English words {bad}:\n{out}{err}')
        if contains is not None:
            self.assertIn(contains, out + err, shown)
        return out, err

    def init(self, name='loja', demo=True):
        args = [PROGRAM, '--init', self.path(name)] + (['--demo'] if demo else [])
        out, _ = self.call(args, 0)
        return self.path(name), out


class Zoze1vod(Base):
    def test_help_and_version(self):
        out, _ = self.call([PROGRAM, '--help'], 0, contains='Situação de saída')
        self.assertEqual(self.call([PROGRAM, '-h'], 0)[0], out)
        self.assertEqual(self.call([PROGRAM, '--hel'], 0)[0], out)  # an abbreviation
        version, _ = self.call([PROGRAM, '--version'], 0)
        self.assertRegex(version, r'^zoze1vod versão \d+\.\d+ \(commit ([0-9a-f]{7,40}'
                                  r'( com alterações)?|desconhecido)\)\n$')

    def test_option_errors_go_to_stderr_with_status_2_and_a_hint(self):
        profile = self.path('nada')
        cases = [
            (['--bogus'], "opção desconhecida '--bogus'"),
            (['-x'], "opção desconhecida '-x'"),
            (['--dir'], 'a opção --dir precisa de um valor'),
            (['--help=sim'], 'a opção --help não leva valor'),
            (['--re', 'x'], "opção ambígua '--re'"),
            (['extra'], "argumento inesperado 'extra'"),
            (['--today', '31/12/2026'], "--today quer AAAA-MM-DD"),
            (['--set-password', '9'], '--set-password quer'),
            (['--demo'], '--demo e --receitas vão com --init'),
            (['--to', 'x.zip'], '--to vai com --backup'),
            (['--backup', profile, '--verify', 'x.zip'], 'um de cada vez'),
            (['--conferir', profile, '--verify', 'x.zip'], 'um de cada vez'),
            (['--conferir'], 'a opção --conferir precisa de um valor'),
            (['--keys', 'k.txt'], '--keys vai com --headless'),
            (['--headless'], '--headless precisa de --keys'),
            (['--window', '--headless', '--keys', 'k'], 'não vão juntas'),
            (['--restore', 'x.zip'], '--restore precisa de ARQUIVO e PASTA'),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                out, err = self.call([PROGRAM] + args, 2)
                self.assertEqual(out, '')
                self.assertIn(message, err)
                self.assertTrue(err.endswith('Veja zoze1vod --help.\n'), err)

    def test_run_names_are_those_of_help(self):
        help_text, _ = self.call([PROGRAM, '--help'], 0)
        names = re.findall(r'^  (\w+) +\S', section(help_text, 'Funções de --run (o que cada uma abre):',
                                                    ['Situação de saída:']), re.M)
        self.assertIn('cadasest', names)
        self.assertIn('GRNOVASEN', names)
        _, err = self.call([PROGRAM, '--run', 'bogus'], 2)
        self.assertIn("--run não conhece a função 'bogus'", err)
        for n in names:
            self.assertIn('  ' + n + ' ', err)
        # A known name is taken, in either case and in both forms.
        _, err = self.call([PROGRAM, '--run=CADASEST', '--dir', self.path('nada')], 2)
        self.assertIn('o perfil da instalação não pode ser lido', err)

    def test_init_its_password_list_and_its_profile(self):
        folder, out = self.init('nova', demo=False)
        self.assertIn('Pasta de trabalho criada: ' + folder, out)
        self.assertEqual(len(re.findall(r'^  entrada \d[^:]*: [A-Z]\d[A-Z]\d[A-Z]$', out, re.M)), 5, out)
        self.assertIn('Preencha os dados da empresa em', out)
        with open(os.path.join(folder, 'perfil.toml'), encoding='utf-8') as f:
            comments = '\n'.join(l for l in f if l.startswith('#'))
        self.assertEqual(english_words(comments), [], comments)
        self.assertIn('Perfil da instalação', comments)
        _, err = self.call([PROGRAM, '--init', folder], 1)
        self.assertIn('já tem uma pasta de trabalho; nada foi mudado', err)

    def test_profile_errors_stop_the_start_with_status_2(self):
        folder, _ = self.init()
        profile = os.path.join(folder, 'perfil.toml')
        with open(profile, encoding='utf-8') as f:
            good = f.read()

        def start_with(text):
            with open(profile, 'w', encoding='utf-8') as f:
                f.write(text)
            return self.call([PROGRAM, '--dir', folder], 2)[1]

        err = start_with(good.replace('usaprvenda =', 'usaprevenda ='))
        line = good[:good.index('usaprvenda =')].count('\n') + 1
        self.assertIn(f"chave desconhecida 'uso.usaprevenda' na linha {line}; "
                      "seria 'uso.usaprvenda'?", err)
        err = start_with(good.replace('[[impressora]]', '[[impresora]]', 1))
        self.assertIn("chave desconhecida 'impresora'", err)
        self.assertIn("seria 'impressora'?", err)
        err = start_with(good.replace('usaprvenda = "V"', 'usaprvenda = "X"'))
        self.assertIn("chave 'uso.usaprvenda': é \"X\"; permitidos: \"V\", \"P\"", err)
        err = start_with(good.replace('[uso]', '[uso'))
        self.assertIn('não se entende', err)
        os.remove(profile)
        _, err = self.call([PROGRAM, '--dir', folder], 2)
        self.assertIn('o perfil da instalação não pode ser lido', err)

    def test_terminal_window_and_key_script_failures(self):
        folder, _ = self.init()
        # Not a terminal: standard input and output are pipes here.
        _, err = self.call([PROGRAM, '--dir', folder], 2)
        self.assertIn('não são um terminal', err)
        no_desktop = {'DISPLAY': '', 'WAYLAND_DISPLAY': '', 'QT_QPA_PLATFORM': ''}
        _, err = self.call([PROGRAM, '--dir', folder, '--window'], 2, env=no_desktop)
        self.assertIn('não há área de trabalho', err)
        _, err = self.call([PROGRAM, '--dir', folder, '--headless', '--keys',
                            self.path('faltando.txt')], 2)
        self.assertIn('Arquivo ou pasta inexistente ao abrir', err)
        # A key script used up ends the run with status 4.
        keys = self.path('teclas.txt')
        with open(keys, 'w') as f:
            f.write('')
        self.call([PROGRAM, '--dir', folder, '--headless', '--keys', keys], 4)

    def test_set_password(self):
        folder, _ = self.init()
        cmd = [PROGRAM, '--dir', folder, '--set-password', '2']
        _, err = self.call(cmd, 1, stdin='A1B2C\nA1B2D\n')
        self.assertIn('as duas senhas diferem; nada foi mudado', err)
        _, err = self.call(cmd, 1, stdin='AAAAA\nAAAAA\n')
        self.assertIn('uma senha padrão tem cinco caracteres', err)
        _, err = self.call(cmd, 0, stdin='A1B2C\nA1B2C\n')
        self.assertIn('Senha padrão da entrada 2 trocada.', err)
        _, err = self.call([PROGRAM, '--dir', self.path('nada'), '--set-password', '2'], 2)
        self.assertIn('o perfil da instalação não pode ser lido', err)

    def test_backup_verify_and_restore(self):
        folder, _ = self.init()
        copia = self.path('copia.zip')
        out, _ = self.call([PROGRAM, '--backup', folder, '--to', copia], 0)
        self.assertRegex(out, r'^Cópia de segurança gravada: .*copia\.zip \(\d+ arquivos, \d+ bytes; '
                              r'tabelas presas por \d+ ms\)\n$')
        _, err = self.call([PROGRAM, '--backup', self.path('nada'), '--to', copia], 1)
        self.assertIn('a cópia de segurança falhou, nada foi gravado em', err)
        self.assertIn('não é uma pasta', err)
        out, _ = self.call([PROGRAM, '--verify', copia], 0)
        self.assertIn(': íntegro (', out)
        lixo = self.path('lixo.zip')
        with open(lixo, 'wb') as f:
            f.write(b'PK\x03\x04' + b'\x00' * 200)
        _, err = self.call([PROGRAM, '--verify', lixo], 1)
        self.assertIn('a cópia de segurança não está íntegra', err)
        _, err = self.call([PROGRAM, '--verify', self.path('faltando.zip')], 1)
        self.assertIn('Arquivo ou pasta inexistente ao abrir', err)
        _, err = self.call([PROGRAM, '--restore', copia, folder], 1)
        self.assertIn('não está vazia; restaure só numa pasta nova ou vazia', err)
        out, _ = self.call([PROGRAM, '--restore', copia, self.path('restaurada')], 0)
        self.assertIn('ESTOQUE.DBF: ok (', out)
        self.assertIn('restaurados ', out)
        # The restored folder starts (up to the terminal it has not got here).
        _, err = self.call([PROGRAM, '--dir', self.path('restaurada')], 2)
        self.assertIn('não são um terminal', err)


    def test_check_of_a_working_folder(self):
        folder, _ = self.init()
        out, _ = self.call([PROGRAM, '--conferir', folder], 0,
                           contains='A pasta de trabalho passa na conferência.')
        self.assertRegex(out, r'(?m)^ESTOQUE\.DBF: ok \(\d+ registros; índices INDECODI\.ZIX, ')
        self.assertIn('REMANEJO.DBF: ainda não existe', out)
        # A stray file is told but is no fault; a damaged index is.
        with open(os.path.join(folder, 'LIXO.TXT'), 'w') as f:
            f.write('nada')
        out, _ = self.call([PROGRAM, '--conferir', folder], 0, contains='LIXO.TXT: NÃO DECLARADO')
        os.truncate(os.path.join(folder, 'INDECODI.ZIX'), 100)
        os.remove(os.path.join(folder, 'IMPOSTO.DBF'))
        out, _ = self.call([PROGRAM, '--conferir', folder], 1,
                           contains='A pasta de trabalho NÃO passa na conferência.')
        self.assertIn('ESTOQUE.DBF: DANIFICADA', out)
        self.assertIn('IMPOSTO.DBF: FALTA', out)
        _, err = self.call([PROGRAM, '--conferir', self.path('nada')], 1)
        self.assertIn('não pode ser conferida', err)

    def test_backup_progress_at_a_terminal(self):
        """At a terminal the backup shows its progress on standard error."""
        folder, _ = self.init()
        master, slave = pty.openpty()
        try:
            p = subprocess.run([PROGRAM, '--backup', folder, '--to', self.path('copia.zip')],
                               stdout=subprocess.PIPE, stderr=slave, timeout=60,
                               env=dict(os.environ, LSAN_OPTIONS='print_suppressions=0'))
            os.close(slave)
            slave = None
            shown = b''
            while True:
                try:
                    chunk = os.read(master, 65536)
                except OSError:  # the terminal's other end is closed
                    break
                if not chunk:
                    break
                shown += chunk
        finally:
            if slave is not None:
                os.close(slave)
            os.close(master)
        self.assertEqual(p.returncode, 0)
        progress = shown.decode('utf-8').replace('\r', '\n')
        self.assertIn('bloqueando ', progress)
        self.assertIn('tabelas copiadas; gravando ', progress)
        self.assertEqual(english_words(progress), [], progress)


class Xbase(Base):
    def test_usage_and_errors(self):
        out, _ = self.call([XBASE, '--help'], 0, contains='Situação de saída')
        self.assertEqual(self.call([XBASE, '-h'], 0)[0], out)
        version, _ = self.call([XBASE, '--version'], 0)
        self.assertRegex(version, r'^xbase versão \d+\.\d+\n$')
        _, err = self.call([XBASE], 2)
        self.assertIn('Uso: xbase info', err)
        _, err = self.call([XBASE, 'check'], 2)
        self.assertIn("número errado de argumentos para 'check'", err)
        folder, _ = self.init()
        table = os.path.join(folder, 'ESTOQUE.DBF')
        index = os.path.join(folder, 'INDECODI.ZIX')
        for args, message in [
            (['bogus', table], "comando desconhecido 'bogus'"),
            (['dump', table, '--bogus'], "argumento desconhecido '--bogus'"),
            (['index', table], "número errado de argumentos para 'index'"),
        ]:
            with self.subTest(args=args):
                _, err = self.call([XBASE] + args, 2)
                self.assertIn(message, err)
                self.assertTrue(err.endswith('Veja xbase --help.\n'), err)
        _, err = self.call([XBASE, 'info', self.path('nada.dbf')], 1)
        self.assertIn('Arquivo ou pasta inexistente ao abrir', err)
        out, _ = self.call([XBASE, 'info', table], 0, contains='variante: 0x03')
        self.assertIn('registros: ', out)
        self.call([XBASE, 'check', table, index], 0, contains='ok: ')
        self.call([XBASE, 'dump', table, '--order', index], 0, data=True)
        self.call([XBASE, 'seek', table, index, '1', '--json'], 0, data=True)
        _, err = self.call([XBASE, 'seek', table, index, '987654'], 1)
        self.assertIn("nenhum registro com a chave '987654'", err)
        copy = self.path('COPIA.DBF')
        shutil.copy(table, copy)
        self.call([XBASE, 'index', copy, self.path('CODIGO.ZIX'), 'ECODI'], 0,
                  contains='índice: ')
        _, err = self.call([XBASE, 'index', copy, self.path('X.ZIX'), 'NADA(ECODI'], 1)
        self.assertIn("a expressão 'NADA(ECODI' não se entende", err)
        # A damaged table: its check says what is wrong, in Portuguese.
        with open(copy, 'r+b') as f:
            f.seek(4)
            f.write(b'\xff\x00\x00\x00')
        out, _ = self.call([XBASE, 'check', copy], 1, contains='danificada: ')
        self.assertIn('falha: o cabeçalho diz 255 registros', out)
        lixo = self.path('LIXO.DBF')
        with open(lixo, 'wb') as f:
            f.write(b'nada disso')
        self.call([XBASE, 'check', lixo], 1, contains='não é uma tabela')
        # A folder is the program's to check, by its declaration.
        _, err = self.call([XBASE, 'check', folder], 2)
        self.assertIn('zoze1vod --conferir PASTA', err)


class ManualPages(unittest.TestCase):
    """`man -l` renders each page without a warning, and the page names
    every option, --run name and exit status the program's --help names."""

    def options(self, text):
        return set(re.findall(r'(?<![\w-])(--[a-z][a-z-]*|-h)\b', text))

    def statuses(self, text):
        return set(re.findall(r'^\s*(\d+)\s{2,}\S', text, re.M)) | \
            set(re.findall(r'^\s*(\d+)\n', text, re.M))

    def check_page(self, page, help_text, sections):
        rc, text, err = man_text(page)
        self.assertEqual(rc, 0, err)
        self.assertEqual(err, '', err)
        self.assertEqual(english_words(text), [], text)
        self.assertEqual(self.options(text), self.options(help_text))
        return text

    def test_zoze1vod(self):
        _, help_text, _ = run([PROGRAM, '--help'])
        text = self.check_page(MAN_PROGRAM, help_text, [])
        run_help = section(help_text, 'Funções de --run (o que cada uma abre):', ['Situação de saída:'])
        run_man = section(text, 'FUNÇÕES', ['ARQUIVOS'])
        help_names = dict(re.findall(r'^  (\w+) +(.+)$', run_help, re.M))
        man_names = dict(re.findall(r'^ {7}(\w+) {2,}(.+)$', run_man, re.M))
        self.assertEqual(man_names, help_names)
        exit_help = section(help_text, 'Situação de saída:', ['Manual: man zoze1vod'])
        exit_man = section(text, 'SITUAÇÃO DE SAÍDA', ['EXEMPLOS'])
        self.assertEqual(dict(re.findall(r'^  (\d+) +(.+)$', exit_help, re.M)),
                         dict(re.findall(r'^ {7}(\d+)\s+(.+)$', exit_man, re.M)))

    def test_xbase(self):
        _, help_text, _ = run([XBASE, '--help'])
        text = self.check_page(MAN_XBASE, help_text, [])
        commands = set(re.findall(r'^  (\w+) {2,}', section(help_text, 'Comandos:', ['Opções:']), re.M))
        man_commands = set(re.findall(r'^ {7}(\w+)\s', section(text, 'COMANDOS', ['OPÇÕES']), re.M))
        self.assertEqual(man_commands, commands)
        exit_help = section(help_text, 'Situação de saída:', ['Manual: man xbase'])
        exit_man = section(text, 'SITUAÇÃO DE SAÍDA', ['EXEMPLOS'])
        self.assertEqual(dict(re.findall(r'^  (\d+) +(.+)$', exit_help, re.M)),
                         dict(re.findall(r'^ {7}(\d+)\s+(.+)$', exit_man, re.M)))


class WordCheck(unittest.TestCase):
    """The word check itself finds the sentences it is there to find."""

    def test_catches_english_and_passes_portuguese(self):
        self.assertEqual(english_words('Backup written: x.zip (3 files)'), ['files', 'written'])
        self.assertEqual(english_words("zoze1vod: unknown option '--bogus'"), ['option', 'unknown'])
        self.assertEqual(english_words('Cópia de segurança gravada: /tmp/x.zip (3 arquivos)'), [])
        self.assertEqual(english_words('use --backup, --verify e --restore'), [])
        self.assertEqual(english_words('Standard password of entry 2 changed.'),
                         ['changed', 'entry', 'of', 'password', 'standard'])


if __name__ == '__main__':
    unittest.main()
