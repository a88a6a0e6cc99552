"""cmake --install lays out a Debian-like tree: both programs, their
manual pages and the desktop entry with its icon; the installed programs
run. Run by ctest with ZZ_BUILD naming the build tree."""
import os
import shutil
import subprocess
import tempfile
import unittest

BUILD = os.environ.get('ZZ_BUILD', '.')


def run(args, **kw):
    env = dict(os.environ, LSAN_OPTIONS='print_suppressions=0', MANWIDTH='100')
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                          timeout=120, **kw)


class Install(unittest.TestCase):
    def setUp(self):
        self.prefix = tempfile.mkdtemp(prefix='zz_instalado_')

    def tearDown(self):
        shutil.rmtree(self.prefix, ignore_errors=True)

    def test_layout_and_the_installed_programs_run(self):
        p = run(['cmake', '--install', BUILD, '--prefix', self.prefix])
        self.assertEqual(p.returncode, 0, p.stderr.decode())
        at = lambda *parts: os.path.join(self.prefix, *parts)
        for f in ['bin/zoze1vod', 'bin/xbase']:
            self.assertTrue(os.access(at(f), os.X_OK), f)
        for f in ['share/man/man1/zoze1vod.1', 'share/man/man1/xbase.1',
                  'share/applications/zoze1vod.desktop',
                  'share/icons/hicolor/scalable/apps/zoze1vod.svg']:
            self.assertTrue(os.path.isfile(at(f)), f)
        # man finds the pages by name under the prefix.
        for page in ['zoze1vod', 'xbase']:
            m = run(['man', '-M', at('share', 'man'), page])
            self.assertEqual(m.returncode, 0, m.stderr.decode())
            self.assertIn('SITUAÇÃO DE SAÍDA', m.stdout.decode())
        d = run(['desktop-file-validate', at('share/applications/zoze1vod.desktop')])
        self.assertEqual(d.returncode, 0, d.stdout.decode() + d.stderr.decode())
        with open(at('share/applications/zoze1vod.desktop'), encoding='utf-8') as f:
            entry = f.read()
        self.assertIn('Exec=zoze1vod --window\n', entry)
        self.assertIn('Icon=zoze1vod\n', entry)
        # The installed program makes a working folder, the installed xbase checks it.
        v = run([at('bin/zoze1vod'), '--version'])
        self.assertEqual(v.returncode, 0)
        self.assertTrue(v.stdout.decode().startswith('zoze1vod versão '))
        folder = at('pasta')
        i = run([at('bin/zoze1vod'), '--init', folder, '--demo'])
        self.assertEqual(i.returncode, 0, i.stderr.decode())
        c = run([at('bin/xbase'), 'check', os.path.join(folder, 'ESTOQUE.DBF'),
                 os.path.join(folder, 'INDECODI.ZIX')])
        self.assertEqual(c.returncode, 0, c.stderr.decode())
        self.assertIn('ok: ', c.stdout.decode())


if __name__ == '__main__':
    unittest.main()
