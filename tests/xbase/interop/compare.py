"""Compares `xbase dump --json --with-deleted` output with what another DBF
reader (Debian's python3-dbfread or python3-dbf) reads from the same table.

usage: compare.py dbfread|dbf TABLE OUR_DUMP.jsonl
Exit 0 when every value agrees, 1 with the differences on stdout, 3 when the
other reader cannot open the table.

Text is compared as bytes: the other reader decodes as latin-1 (bytes as they
are) and the bytes are then mapped the way the store maps Windows-1252
(undefined bytes 0x81 0x8D 0x8F 0x90 0x9D to U+0081 ...), or, for C fields of
a table whose code-page byte names one of the other code pages the store
reads (437, 850, 852, 866, 1250, 1251), decoded in that code page.
"""
import datetime
import decimal
import json
import sys


def cp1252(raw):
    out = []
    for b in raw:
        try:
            out.append(bytes([b]).decode('cp1252'))
        except UnicodeDecodeError:
            out.append(chr(b))
    return ''.join(out)


def norm_text(v):
    if isinstance(v, str):
        return cp1252(v.encode('latin-1'))
    if isinstance(v, (bytes, bytearray)):
        return cp1252(bytes(v))
    return v


def iso_dt(v):
    s = v.strftime('%Y-%m-%dT%H:%M:%S')
    if v.microsecond // 1000:
        s += '.%03d' % (v.microsecond // 1000)
    return s


# Code-page byte -> Python codec, for the code pages the store translates.
CODE_PAGES = {0x01: 'cp437', 0x02: 'cp850', 0x64: 'cp852', 0x65: 'cp866',
              0xC8: 'cp1250', 0xC9: 'cp1251'}
TEXT_CODEC = None


def norm(ftype, v):
    if v is None:
        return None
    if ftype == 'C' and TEXT_CODEC and isinstance(v, str):
        return v.encode('latin-1').decode(TEXT_CODEC, errors='replace')
    if ftype in 'CMGP':
        return norm_text(v)
    if ftype == 'D':
        return v.isoformat()
    if ftype == 'T':
        return iso_dt(v)
    if ftype in 'NF':
        return decimal.Decimal(v) if not isinstance(v, float) else decimal.Decimal(repr(v))
    if ftype in 'IY':
        return decimal.Decimal(v)
    if ftype == 'B':
        return float(v)
    if ftype == 'L':
        return v
    if ftype == '0':
        return bytes(v).hex()
    return v


def read_dbfread(path):
    from dbfread import DBF, FieldParser

    class Parser(FieldParser):
        def parseN(self, field, data):
            t = data.strip(b' \x00')
            if not t:
                return None
            return decimal.Decimal(t.decode('ascii'))
        parseF = parseN

        def parseW(self, field, data):
            return data

        def parseQ(self, field, data):
            return data

        def parse0(self, field, data):
            return data

    t = DBF(path, encoding='latin-1', ignore_missing_memofile=True, parserclass=Parser,
            load=True)
    types = {f.name: f.type for f in t.fields}
    return types, [dict(r) for r in t.records], [dict(r) for r in t.deleted]


def read_dbf(path):
    import dbf
    t = dbf.Table(path, codepage='cp1252')
    t.open(dbf.READ_ONLY)
    types = {}
    for name in t.field_names:
        info = t.field_info(name)
        types[name.upper()] = chr(info.field_type) if isinstance(info.field_type, int) else str(info.field_type)[0]
    live, dead = [], []
    for r in t:
        row = {}
        for name in t.field_names:
            v = r[name]
            if isinstance(v, str):
                v = v.rstrip(' ').encode('cp1252').decode('latin-1')
            if hasattr(v, 'date') and not isinstance(v, (datetime.date, datetime.datetime)):
                v = v.date() if v else None
            if v is not None and type(v).__name__ in ('Date', 'DateTime'):
                v = v._date if hasattr(v, '_date') else None
            if v is not None and type(v).__name__ == 'Logical':
                v = bool(v) if v in (True, False) else None
            row[name.upper()] = v
        (dead if dbf.is_deleted(r) else live).append(row)
    t.close()
    return types, live, dead


def raw_marks(path):
    with open(path, 'rb') as f:
        data = f.read()
    hl = int.from_bytes(data[8:10], 'little')
    rl = int.from_bytes(data[10:12], 'little')
    n = (len(data) - hl) // rl
    return [data[hl + i * rl] for i in range(n)]


def main():
    reader, path, ours_path = sys.argv[1:4]
    try:
        types, live, dead = (read_dbfread if reader == 'dbfread' else read_dbf)(path)
    except Exception as e:  # the other reader gave up on this table
        print('%s cannot read %s: %r' % (reader, path, e))
        return 3
    marks = raw_marks(path)
    global TEXT_CODEC
    with open(path, 'rb') as f:
        head = f.read(32)
    version = head[0]
    if reader == 'dbfread':
        TEXT_CODEC = CODE_PAGES.get(head[29])
    ours_live, ours_dead = [], []
    with open(ours_path, encoding='utf-8') as f:
        for line in f:
            r = json.loads(line, parse_float=decimal.Decimal, parse_int=decimal.Decimal)
            # Records whose deletion byte is neither ' ' nor '*': the store reads
            # them as live, dbfread skips them silently.
            if reader == 'dbfread' and marks[int(r['_recno']) - 1] not in (0x20, 0x2A):
                continue
            (ours_dead if r['_deleted'] else ours_live).append(r)
    bad = []
    for kind, theirs, ours in (('live', live, ours_live), ('deleted', dead, ours_dead)):
        if len(theirs) != len(ours):
            bad.append('%s records: %s reads %d, xbase %d' % (kind, reader, len(theirs), len(ours)))
            continue
        for t, o in zip(theirs, ours):
            for name, tv in t.items():
                ft = types.get(name, '?')
                # V and Q need the _NullFlags length bits, W is returned as its
                # raw pointer: neither reader decodes these as the format says.
                if ft in 'VQW':
                    continue
                if name not in o:
                    bad.append('record %s: field %s missing from xbase dump' % (o['_recno'], name))
                    continue
                ov = o[name]
                tv = norm(ft, tv)
                if ft == 'B' and ov is not None:
                    ov = float(ov)
                if ov is None and tv is not None and ft not in 'CMGP':
                    # A field whose _NullFlags bit is set: xbase says null, the
                    # others ignore the bit.
                    if '_NullFlags' in t:
                        continue
                if (ft in 'MGP' and version in (0x8B, 0xCB) and isinstance(tv, str) and
                        isinstance(ov, str) and tv.startswith(ov)):
                    # IV-layout memos: dbfread ignores the stored length and reads
                    # on to the next 0x1F, picking up what a shorter rewrite of
                    # the memo left behind ('Fifth memoo' for 'Fifth memo').
                    continue
                if ft in 'MGP' and tv in (None, '') and ov in (None, ''):
                    continue
                if ft == 'C' and isinstance(tv, str) and isinstance(ov, str):
                    tv, ov = tv.rstrip('\x00 '), ov.rstrip('\x00 ')
                if tv != ov:
                    bad.append('record %s field %s: %s %r, xbase %r' % (o['_recno'], name, reader, tv, ov))
    for b in bad[:40]:
        print(b)
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main())
