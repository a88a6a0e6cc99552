#!/usr/bin/env python3
"""Dumps a spreadsheet read by openpyxl (not by the program's own code) as
tab-separated lines for the tests:

  sheet  INDEX  NAME  MAX_ROW  MAX_COL
  meta   INDEX  KEY   VALUE            (freeze, filter, header_l/c/r, footer_l, width_N)
  cell   INDEX  ROW   COL  TYPE  NUMBER_FORMAT  VALUE  CACHED

TYPE is openpyxl's data type (s text, n number, d date, f formula); a date
is YYYY-MM-DD; a formula's CACHED is the value stored with it. Tabs and line
breaks in values are written as \\t and \\n.

  sheet_cells.py FILE [ROWS]   ROWS > 0: read-only, at most ROWS rows a sheet
"""
import datetime
import sys

import openpyxl


def esc(v):
    if v is None:
        return ""
    if isinstance(v, datetime.datetime):
        return v.date().isoformat()
    if isinstance(v, float) and v.is_integer():
        v = int(v)
    return str(v).replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")


def main():
    path = sys.argv[1]
    limit = int(sys.argv[2]) if len(sys.argv) > 2 else 0
    wb = openpyxl.load_workbook(path, read_only=limit > 0)
    values = None if limit > 0 else openpyxl.load_workbook(path, data_only=True)
    out = []
    for i, ws in enumerate(wb.worksheets):
        out.append(["sheet", i, ws.title, ws.max_row, ws.max_column])
        if limit == 0:
            out.append(["meta", i, "freeze", ws.freeze_panes])
            out.append(["meta", i, "filter", ws.auto_filter.ref])
            out.append(["meta", i, "header_l", ws.oddHeader.left.text])
            out.append(["meta", i, "header_c", ws.oddHeader.center.text])
            out.append(["meta", i, "header_r", ws.oddHeader.right.text])
            out.append(["meta", i, "footer_l", ws.oddFooter.left.text])
            for key, dim in ws.column_dimensions.items():
                out.append(["meta", i, "width_" + key, dim.width])
        rows = ws.iter_rows(max_row=limit) if limit > 0 else ws.iter_rows()
        for row in rows:
            for c in row:
                if c.value is None:
                    continue
                t = c.data_type
                v = c.value
                if isinstance(v, datetime.datetime):
                    t = "d"
                cached = ""
                if t == "f" and values is not None:
                    cached = values.worksheets[i].cell(c.row, c.column).value
                out.append(["cell", i, c.row, c.column, t, c.number_format, v, cached])
    if limit == 0:
        out.append(["meta", -1, "title", wb.properties.title])
        out.append(["meta", -1, "company", getattr(wb.properties, "company", "") or ""])
    sys.stdout.write("".join("\t".join(esc(x) for x in line) + "\n" for line in out))


main()
