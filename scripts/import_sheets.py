"""Writes small spreadsheets for the import's fixtures and benchmark: .xlsx by hand (so a test can
hold a formula's cached value, a DOCTYPE or an oversized part) and legacy .xls through xlwt."""
import zipfile
from xml.sax.saxutils import escape


def _col(i):
    s = ""
    i += 1
    while i:
        i, r = divmod(i - 1, 26)
        s = chr(65 + r) + s
    return s


def xlsx(path, sheets, doctype=False, formula=None, compression=zipfile.ZIP_DEFLATED):
    """sheets: [(name, [[cell, ...], ...])]; cells are str, int/float or None.
    formula: (sheet index, row, col, formula text, cached value) written as a formula cell."""
    strings, index = [], {}

    def sst(s):
        if s not in index:
            index[s] = len(strings)
            strings.append(s)
        return index[s]

    head = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
    dtd = '<!DOCTYPE x [<!ENTITY a "aaaaaaaaaa">]>\n' if doctype else ""
    parts = {}
    for si, (name, rows) in enumerate(sheets):
        out = [head, dtd, '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>']
        for ri, row in enumerate(rows):
            out.append(f'<row r="{ri + 1}">')
            for ci, v in enumerate(row):
                ref = f"{_col(ci)}{ri + 1}"
                if formula and formula[:3] == (si, ri, ci):
                    out.append(f'<c r="{ref}"><f>{escape(formula[3])}</f><v>{formula[4]}</v></c>')
                elif v is None or v == "":
                    continue
                elif isinstance(v, (int, float)):
                    out.append(f'<c r="{ref}"><v>{v}</v></c>')
                else:
                    out.append(f'<c r="{ref}" t="s"><v>{sst(str(v))}</v></c>')
            out.append("</row>")
        out.append("</sheetData></worksheet>")
        parts[f"xl/worksheets/sheet{si + 1}.xml"] = "".join(out)
    sheets_xml = "".join(
        f'<sheet name="{escape(n)}" sheetId="{i + 1}" r:id="rId{i + 1}"/>' for i, (n, _) in enumerate(sheets))
    parts["xl/workbook.xml"] = (
        head + '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
        'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>'
        + sheets_xml + "</sheets></workbook>")
    rels = "".join(
        f'<Relationship Id="rId{i + 1}" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
        f'worksheet" Target="worksheets/sheet{i + 1}.xml"/>' for i in range(len(sheets)))
    rels += (f'<Relationship Id="rId{len(sheets) + 1}" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
             'relationships/sharedStrings" Target="sharedStrings.xml"/>')
    parts["xl/_rels/workbook.xml.rels"] = (
        head + '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' + rels
        + "</Relationships>")
    parts["xl/sharedStrings.xml"] = (
        head + dtd + f'<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="{len(strings)}">'
        + "".join(f"<si><t>{escape(s)}</t></si>" for s in strings) + "</sst>")
    overrides = "".join(
        f'<Override PartName="/xl/worksheets/sheet{i + 1}.xml" ContentType="application/'
        'vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>' for i in range(len(sheets)))
    parts["[Content_Types].xml"] = (
        head + '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>'
        '<Override PartName="/xl/workbook.xml" ContentType="application/'
        'vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
        '<Override PartName="/xl/sharedStrings.xml" ContentType="application/'
        'vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>' + overrides + "</Types>")
    parts["_rels/.rels"] = (
        head + '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
        'officeDocument" Target="xl/workbook.xml"/></Relationships>')
    with zipfile.ZipFile(path, "w", compression) as z:
        for name, text in parts.items():
            z.writestr(name, text)


def xls(path, sheets):
    import xlwt
    wb = xlwt.Workbook(encoding="utf-8")
    for name, rows in sheets:
        ws = wb.add_sheet(name)
        for ri, row in enumerate(rows):
            for ci, v in enumerate(row):
                if v is not None and v != "":
                    ws.write(ri, ci, v)
    wb.save(path)
