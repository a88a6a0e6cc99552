"""The floors check on small made-up trees: each wrong use is caught and
named, the allowed and downward ones pass."""
import os
import tempfile
import unittest

import check_floors

FLOORS = """\
# floor library folder
0 zz_low src/low
1 zz_mid src/mid
1 zz_side src/side
2 zz_mid_sub src/mid/sub
3 zz_top src/top
"""

CLEAN_FILES = {
    'src/low/a.h': '#pragma once\n#include <string>\n',
    'src/mid/b.cpp': '#include "mid/b.h"\n#include "low/a.h"\n',
    'src/mid/b.h': '#pragma once\n',
    'src/mid/sub/c.cpp': '#include "mid/b.h"\n#include "mid/sub/c.h"\n',
    'src/top/d.cpp': '#include "mid/sub/c.h"\n#include "side/e.h"\n#include "cairo.h"\n',
    'src/side/e.h': '#pragma once\n',
}
CLEAN_LINKS = """\
zz_low:
zz_mid: zz_low zz_flags PkgConfig::X
zz_side: zz_low
zz_mid_sub: zz_mid
zz_top: zz_mid_sub zz_side zz_low
"""


class FloorsCheck(unittest.TestCase):
    def run_check(self, files=None, links=CLEAN_LINKS, floors=FLOORS):
        tree = dict(CLEAN_FILES)
        tree.update(files or {})
        with tempfile.TemporaryDirectory() as root:
            for rel, text in tree.items():
                path = os.path.join(root, rel)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, 'w') as f:
                    f.write(text)
            with open(os.path.join(root, 'floors.txt'), 'w') as f:
                f.write(floors)
            with open(os.path.join(root, 'links.txt'), 'w') as f:
                f.write(links)
            return check_floors.check(os.path.join(root, 'floors.txt'), root,
                                      os.path.join(root, 'links.txt'))

    def test_a_tree_that_keeps_the_floors_passes(self):
        self.assertEqual(self.run_check(), [])

    def test_each_wrong_use_is_named(self):
        cases = [
            # an include up a floor, with the file and line
            ({'src/low/a.h': '#pragma once\n#include "mid/b.h"\n'}, CLEAN_LINKS,
             'src/low/a.h:2: #include "mid/b.h": zz_low (floor 0) uses zz_mid (floor 1)'),
            # an include across one floor
            ({'src/side/e.h': '#include "mid/b.h"\n'}, CLEAN_LINKS,
             'zz_side (floor 1) uses zz_mid (floor 1)'),
            # the sub-folder is its own library: its parent may not include it
            ({'src/mid/b.h': '#include "mid/sub/c.h"\n'}, CLEAN_LINKS,
             'zz_mid (floor 1) uses zz_mid_sub (floor 2)'),
            # a private link up a floor, seen without any include
            ({}, CLEAN_LINKS.replace('zz_low:', 'zz_low: zz_top'),
             'target_link_libraries(zz_low ... zz_top)'),
            # a library CMake builds that the table lacks
            ({}, CLEAN_LINKS + 'zz_new: zz_low\n', 'library zz_new has no floor'),
        ]
        for files, links, fault in cases:
            with self.subTest(fault=fault):
                faults = self.run_check(files, links)
                self.assertEqual(len(faults), 1, faults)
                self.assertIn(fault, faults[0])

    def test_an_allow_line_admits_that_one_use_only(self):
        files = {'src/low/a.h': '#include "mid/b.h"\n#include "top/d.h"\n'}
        faults = self.run_check(files, floors=FLOORS + 'allow zz_low zz_mid  # being mended\n')
        self.assertEqual(len(faults), 1, faults)
        self.assertIn('zz_low (floor 0) uses zz_top (floor 3)', faults[0])

    def test_a_wrong_table_is_reported(self):
        for floors, fault in [
            (FLOORS + 'zz_odd src/odd\n', 'not "floor library folder"'),
            (FLOORS + '4 zz_gone src/gone\n', 'folder src/gone of zz_gone does not exist'),
            (FLOORS + 'allow zz_low zz_nobody\n', 'zz_nobody has no floor'),
        ]:
            with self.subTest(fault=fault):
                faults = self.run_check(floors=floors)
                self.assertEqual(len(faults), 1, faults)
                self.assertIn(fault, faults[0])


if __name__ == '__main__':
    unittest.main()
