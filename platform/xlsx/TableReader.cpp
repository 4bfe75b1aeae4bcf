/*
 * Reads one table, from an .xlsx workbook or a UTF-8 CSV file, and hands each row holding at least
 * one value to a RowSink as ReadValues indexed by column. For a workbook, Package loads the whole
 * file into memory, opens it as a zip archive and serves parts as PartDevice streams capped by
 * ReadLimits. readWorkbookParts resolves the sheets through the relationships part,
 * readSharedStrings loads the text table, and readWorkbook then streams the chosen sheet cell by
 * cell. readCsv decodes the file, picks the separator from the first line and splits quoted fields
 * itself. Every refusal is an AppError naming the file.
 */
#include "platform/xlsx/TableReader.h"
#include "platform/Error.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QIODevice>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <zip.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace xlsx {

namespace {

// kMaxColumns also caps the fields on one CSV row.
constexpr int kMaxColumns = 16384;      // what a worksheet holds: A..XFD
constexpr int64_t kMaxRows = 1048576;

// Only the file name appears in messages, in double quotes, never the folder.
QString quoted(const QString &path) { return u'"' + QFileInfo(path).fileName() + u'"'; }

[[noreturn]] void fail(const QString &path, const QString &what)
{
    throw AppError(u"Fisierul "_s + quoted(path) + u' ' + what);
}

// The whole file, refused early when it cannot be what the operator meant:
// empty, too large, or held by another program.
QByteArray readFileBytes(const QString &path, const ReadLimits &limits)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        fail(path, u"nu poate fi deschis (%1). Daca este deschis in alt program, inchideti-l si incercati din nou"_s
                       .arg(f.errorString()));
    // An empty file is refused. Sizes are shown in MB rounded up, so 5 MB plus one byte reads as
    // 6, while the limit is shown rounded down.
    const qint64 size = f.size();
    if (size == 0)
        fail(path, u"este gol (0 octeti)"_s);
    if (size > limits.maxFileBytes)
        fail(path, u"are %1 MB; se citesc fisiere de cel mult %2 MB"_s.arg((size + (1 << 20) - 1) >> 20)
                       .arg(limits.maxFileBytes >> 20));
    QByteArray bytes = f.readAll();
    // A short read, such as another program truncating the file meanwhile, is refused rather than
    // parsed.
    if (bytes.size() != size)
        fail(path, u"nu a putut fi citit pana la capat (%1)"_s.arg(f.errorString()));
    return bytes;
}

struct ZipCloser {
    // zip_discard closes the archive without writing anything back.
    void operator()(zip_t *z) const { zip_discard(z); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

// One part of the package as a device the XML reader pulls from, counting
// what it expands to: a part that grows past the bound, or past what the
// package declared for it, is cut off and reported instead of filling memory.
class PartDevice : public QIODevice {
public:
    // open() in the constructor makes the device readable at once.
    PartDevice(zip_file_t *file, int64_t bound) : m_file(file), m_bound(bound) { open(QIODevice::ReadOnly); }
    ~PartDevice() override { zip_fclose(m_file); }
    // Sequential: the XML reader only pulls forward and never seeks.
    bool isSequential() const override { return true; }
    bool overrun() const { return m_overrun; }
    bool failed() const { return m_failed; }
    int64_t done() const { return m_done; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // After an overrun or a failure every later read also returns -1. The reader sees the end
        // of input, and checkRead later tells why.
        if (m_overrun || m_failed)
            return -1;
        const zip_int64_t n = zip_fread(m_file, data, zip_uint64_t(maxSize));
        if (n < 0) {
            m_failed = true;
            return -1;
        }
        m_done += n;
        // m_done already includes the chunk just read, so with a bound of 100 and 90 done, a
        // 20-byte chunk makes 110 and is withheld from the reader.
        if (m_done > m_bound) {
            m_overrun = true;
            return -1;
        }
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    zip_file_t *m_file;
    int64_t m_bound;
    int64_t m_done = 0;
    bool m_overrun = false;
    bool m_failed = false;
};

class Package {
public:
    Package(const QString &path, const ReadLimits &limits) : m_path(path), m_limits(limits)
    {
        m_bytes = readFileBytes(path, limits);
        zip_error_t error;
        zip_error_init(&error);
        // With freep 0, libzip reads from m_bytes without freeing it. That is why m_bytes is a
        // member declared before m_zip, and so destroyed after it.
        zip_source_t *src = zip_source_buffer_create(m_bytes.constData(), zip_uint64_t(m_bytes.size()), 0, &error);
        if (src)
            m_zip.reset(zip_open_from_source(src, ZIP_RDONLY, &error));
        // After a failed open the source is still unowned, so it is freed here. The error is
        // released before notAWorkbook throws, because the later fini would be skipped.
        if (!m_zip) {
            if (src)
                zip_source_free(src);
            zip_error_fini(&error);
            notAWorkbook();
        }
        zip_error_fini(&error);
    }

    [[noreturn]] void notAWorkbook() const { fail(m_path, u"nu este un registru Excel (.xlsx)"_s); }
    [[noreturn]] void damaged(const QString &part, const QString &why) const
    {
        fail(m_path, u"este deteriorat: %1 (%2)"_s.arg(part, why));
    }

    // Looks up the exact name, as stored in the archive.
    bool has(const QString &name) const { return zip_name_locate(m_zip.get(), name.toUtf8().constData(), 0) >= 0; }

    // Opens a part, refusing it by what the package declares before a byte is expanded.
    std::unique_ptr<PartDevice> open(const QString &name, int64_t *declared = nullptr) const
    {
        const QByteArray utf8 = name.toUtf8();
        const zip_int64_t index = zip_name_locate(m_zip.get(), utf8.constData(), 0);
        if (index < 0)
            damaged(name, u"lipseste"_s);
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(m_zip.get(), zip_uint64_t(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
            damaged(name, QString::fromUtf8(zip_strerror(m_zip.get())));
        const int64_t size = int64_t(st.size);
        const int64_t packed = (st.valid & ZIP_STAT_COMP_SIZE) ? int64_t(st.comp_size) : 0;
        // Two refusals come before anything is expanded. The first is a declared size over
        // maxPartBytes. The second applies to parts over 16 MB whose declared size is more than
        // maxRatio times the packed size, with an unknown packed size counted as 1 byte. With
        // maxRatio 100, a 32 MB part packed into 200 KB (ratio 163) is refused, while the same
        // ratio at 10 MB passes.
        if (size > m_limits.maxPartBytes || (size > (16ll << 20) && size / std::max<int64_t>(packed, 1) > m_limits.maxRatio))
            tooLarge(name, size);
        zip_file_t *file = zip_fopen_index(m_zip.get(), zip_uint64_t(index), 0);
        if (!file)
            damaged(name, QString::fromUtf8(zip_strerror(m_zip.get())));
        // declared lets the caller report progress against the part's declared size.
        if (declared)
            *declared = size;
        // Expanding more than declared is a lie of the package; it is cut off there.
        return std::make_unique<PartDevice>(file, std::min<int64_t>(size, m_limits.maxPartBytes));
    }

    [[noreturn]] void tooLarge(const QString &name, int64_t size) const
    {
        fail(m_path, u"se dezarhiveaza la %1 MB in %2; se citesc cel mult %3 MB (fisierul poate fi o arhiva capcana)"_s
                         .arg((size + (1 << 20) - 1) >> 20).arg(name).arg(m_limits.maxPartBytes >> 20));
    }

    // After a part was read: what stopped the XML reader, named.
    void checkRead(const QString &name, const PartDevice &dev, const QXmlStreamReader &xml) const
    {
        // The device's causes are checked first, because its -1 also shows up in the reader as a
        // premature end of XML. A CustomError is not reported as damage.
        if (dev.overrun())
            tooLarge(name, dev.done());
        if (dev.failed())
            damaged(name, QString::fromUtf8(zip_strerror(m_zip.get())));
        if (xml.hasError() && xml.error() != QXmlStreamReader::CustomError)
            damaged(name, u"XML: %1, linia %2"_s.arg(xml.errorString()).arg(xml.lineNumber()));
    }

    const QString &path() const { return m_path; }
    const ReadLimits &limits() const { return m_limits; }

private:
    QString m_path;
    ReadLimits m_limits;
    QByteArray m_bytes; // the source reads from it: it lives as long as the zip
    ZipPtr m_zip;
};

// A target of the workbook's relationships, as a name inside the package.
QString partName(const QString &target)
{
    // Resolves targets relative to xl/. /xl/a.xml gives xl/a.xml, worksheets/sheet1.xml gives
    // xl/worksheets/sheet1.xml, and ../customXml/item1.xml gives customXml/item1.xml.
    if (target.startsWith(u'/'))
        return target.mid(1);
    QString t = target;
    QString base = u"xl"_s;
    // Any number of leading ../ segments resolves to the package root.
    while (t.startsWith(u"../"_s)) {
        t = t.mid(3);
        base.clear();
    }
    return base.isEmpty() ? t : base + u'/' + t;
}

struct Workbook {
    struct Sheet {
        QString name;
        QString part;
    };
    std::vector<Sheet> sheets;
    QString sharedStringsPart;
};

Workbook readWorkbookParts(const Package &pkg)
{
    // Without xl/workbook.xml the file is not a workbook. The relationships part is optional.
    if (!pkg.has(u"xl/workbook.xml"_s))
        pkg.notAWorkbook();
    QHash<QString, QString> targets; // relationship id -> part
    Workbook wb;
    if (pkg.has(u"xl/_rels/workbook.xml.rels"_s)) {
        const QString name = u"xl/_rels/workbook.xml.rels"_s;
        auto dev = pkg.open(name);
        QXmlStreamReader xml(dev.get());
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == u"Relationship") {
                const auto a = xml.attributes();
                const QString part = partName(a.value(QLatin1StringView("Target")).toString());
                targets.insert(a.value(QLatin1StringView("Id")).toString(), part);
                // The shared strings part is found by its relationship type, whatever its file
                // name.
                if (a.value(QLatin1StringView("Type")).endsWith(u"/sharedStrings"))
                    wb.sharedStringsPart = part;
            }
        }
        pkg.checkRead(name, *dev, xml);
    }
    {
        const QString name = u"xl/workbook.xml"_s;
        auto dev = pkg.open(name);
        QXmlStreamReader xml(dev.get());
        int n = 0;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == u"sheet") {
                ++n;
                const auto a = xml.attributes();
                QString part;
                // The relationship id is matched as any namespaced attribute with local name id,
                // so a plain id attribute is ignored.
                for (const auto &attr : a)
                    if (attr.name() == u"id" && !attr.namespaceUri().isEmpty())
                        part = targets.value(attr.value().toString());
                if (part.isEmpty()) // a package without relationships names its sheets by position
                    part = u"xl/worksheets/sheet%1.xml"_s.arg(n);
                wb.sheets.push_back({a.value(QLatin1StringView("name")).toString(), part});
            }
        }
        pkg.checkRead(name, *dev, xml);
    }
    // Falls back to the usual name when no relationship names the shared strings.
    if (wb.sharedStringsPart.isEmpty() && pkg.has(u"xl/sharedStrings.xml"_s))
        wb.sharedStringsPart = u"xl/sharedStrings.xml"_s;
    return wb;
}

// Text of an <si> or <is>: its <t> and rich-text runs, phonetic hints left out.
QString readStringItem(QXmlStreamReader &xml)
{
    // Called with the reader on the item's start element, and stops at the end element of the same
    // name. phonetic counts open rPh elements so that their t text is skipped.
    // <si><r><t>Ab</t></r><r><t>c</t></r></si> gives Abc.
    const QString end = xml.name().toString();
    QString text;
    int phonetic = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == u"rPh")
                ++phonetic;
            else if (xml.name() == u"t" && phonetic == 0)
                text += xml.readElementText(QXmlStreamReader::IncludeChildElements);
        } else if (xml.isEndElement()) {
            if (xml.name() == u"rPh")
                --phonetic;
            else if (xml.name() == end)
                break;
        }
    }
    return text;
}

std::vector<QString> readSharedStrings(const Package &pkg, const QString &name)
{
    std::vector<QString> strings;
    if (name.isEmpty() || !pkg.has(name))
        return strings;
    auto dev = pkg.open(name);
    QXmlStreamReader xml(dev.get());
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"si") {
            // The limit is checked before each push, so at most maxSharedStrings items are kept. A
            // string's index is its position among the si elements.
            if (int64_t(strings.size()) >= pkg.limits().maxSharedStrings)
                pkg.damaged(name, u"peste %1 texte"_s.arg(pkg.limits().maxSharedStrings));
            strings.push_back(readStringItem(xml));
        }
    }
    pkg.checkRead(name, *dev, xml);
    return strings;
}

} // namespace

// Reads only the leading letters as a bijective base-26 number, 0-based. A1 gives 0, Z9 gives 25,
// AA3 gives 26, and XFD1 gives 24·676+6·26+4−1 = 16383. A reference with no leading letter, such
// as $A$1, gives -1.
int columnOfReference(QStringView ref)
{
    int col = 0, letters = 0;
    for (QChar ch : ref) {
        const char16_t c = ch.unicode();
        if (c >= u'a' && c <= u'z')
            col = col * 26 + (c - u'a' + 1);
        else if (c >= u'A' && c <= u'Z')
            col = col * 26 + (c - u'A' + 1);
        else
            break;
        // More than three letters gives -1.
        if (++letters > 3)
            return -1;
    }
    return letters == 0 ? -1 : col - 1;
}

QString readWorkbook(const QString &path, const QString &sheetName, const RowSink &sink,
                     const ReadProgress &progress, const ReadLimits &limits)
{
    const Package pkg(path, limits);
    const Workbook wb = readWorkbookParts(pkg);
    if (wb.sheets.empty())
        fail(path, u"nu contine nicio foaie"_s);
    // An empty or unknown sheetName falls back to the first sheet. The returned name tells the
    // caller which sheet was read.
    const Workbook::Sheet *sheet = &wb.sheets.front();
    for (const auto &s : wb.sheets)
        if (!sheetName.isEmpty() && s.name == sheetName) {
            sheet = &s;
            break;
        }
    // Loaded before the sheet is streamed, since the sheet's cells refer to the texts by index.
    const std::vector<QString> strings = readSharedStrings(pkg, wb.sharedStringsPart);

    int64_t declared = 0;
    auto dev = pkg.open(sheet->part, &declared);
    QXmlStreamReader xml(dev.get());
    std::vector<ReadValue> cells;
    // row is the 0-based index of the last row read, and -1 before the first.
    int64_t row = -1, rowsSeen = 0;
    bool cancelled = false;
    auto damaged = [&](const QString &why) { pkg.damaged(sheet->part, why); };

    while (!xml.atEnd() && !cancelled) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == u"row") {
            const QStringView r = xml.attributes().value(QLatin1StringView("r"));
            bool ok = false;
            // A row without r follows the previous one, and rows must strictly ascend. After r=5
            // (row 4) a missing r gives 6, while r=5 again fails because 5 <= 4+1.
            const int64_t number = r.isEmpty() ? row + 2 : r.toLongLong(&ok);
            if ((!r.isEmpty() && !ok) || number < 1 || number > kMaxRows || number <= row + 1)
                damaged(u"randul %1"_s.arg(r.toString()));
            row = number - 1;
            cells.clear();
            // next is the column after the last cell, used for cells that give no reference.
            int next = 0;
            // The row's cells, up to its end tag.
            while (!xml.atEnd()) {
                xml.readNext();
                if (xml.isEndElement() && xml.name() == u"row")
                    break;
                if (!xml.isStartElement() || xml.name() != u"c")
                    continue;
                const auto a = xml.attributes();
                const QStringView ref = a.value(QLatin1StringView("r"));
                const int col = ref.isEmpty() ? next : columnOfReference(ref);
                if (col < 0 || col >= kMaxColumns)
                    damaged(u"celula %1"_s.arg(ref.toString()));
                next = col + 1;
                const QString type = a.value(QLatin1StringView("t")).toString();
                QString raw;
                bool hasValue = false;
                while (!xml.atEnd()) {
                    xml.readNext();
                    if (xml.isEndElement() && xml.name() == u"c")
                        break;
                    if (!xml.isStartElement())
                        continue;
                    if (xml.name() == u"v") {
                        raw = xml.readElementText();
                        hasValue = true;
                    } else if (xml.name() == u"is") {
                        raw = readStringItem(xml);
                        hasValue = true;
                    }
                }
                ReadValue v;
                if (type == u"s") {
                    bool ok = false;
                    // An s cell's value is an index into the shared strings. An index outside the
                    // table is damage.
                    const qsizetype i = raw.trimmed().toLongLong(&ok);
                    if (hasValue && (!ok || i < 0 || i >= qsizetype(strings.size())))
                        damaged(u"celula %1: textul %2 lipseste"_s.arg(ref.toString(), raw));
                    if (hasValue)
                        raw = strings[std::size_t(i)];
                    v.kind = ReadValue::Kind::Text;
                } else if (type == u"b") {
                    raw = raw.trimmed() == u"1" ? u"TRUE"_s : u"FALSE"_s;
                    v.kind = ReadValue::Kind::Text;
                } else if (type.isEmpty() || type == u"n") {
                    bool ok = false;
                    v.number = raw.trimmed().toDouble(&ok);
                    v.kind = ok ? ReadValue::Kind::Number : ReadValue::Kind::Text;
                } else { // str, inlineStr, e, d: the text as the file holds it
                    v.kind = ReadValue::Kind::Text;
                }
                // Cells without a value, and empty texts, leave no entry. A row made only of such
                // cells never reaches the sink.
                if (!hasValue || (v.kind == ReadValue::Kind::Text && raw.isEmpty()))
                    continue;
                v.text = raw;
                // The same column twice in one row is damage. The check looks for a non-Empty
                // slot, so the holes left by resize do not count.
                if (std::size_t(col) < cells.size() && cells[std::size_t(col)].kind != ReadValue::Kind::Empty)
                    damaged(u"celula %1 apare de doua ori"_s.arg(ref.toString()));
                // cells is indexed by column, with Empty holes: cells B1 and D1 give four entries,
                // with 0 and 2 Empty.
                if (std::size_t(col) >= cells.size())
                    cells.resize(std::size_t(col) + 1);
                cells[std::size_t(col)] = std::move(v);
            }
            if (xml.hasError()) // a row cut short by broken XML is not handed on
                break;
            // The sink gets the 0-based row index. Returning false stops reading, and the cancel
            // is reported after checkRead.
            if (!cells.empty() && sink && !sink(row, cells))
                cancelled = true;
            // Every 256th row reports the bytes expanded so far against the declared size.
            if (progress && (++rowsSeen % 256) == 0)
                progress(dev->done(), declared);
        }
    }
    // An overrun, a zip failure or broken XML is reported before a cancel and before the final
    // progress.
    pkg.checkRead(sheet->part, *dev, xml);
    if (cancelled)
        throw AppError(u"Citire anulata"_s);
    // The final call reports declared of declared, so a progress display always ends full.
    if (progress)
        progress(declared, declared);
    return sheet->name;
}

void readCsv(const QString &path, const RowSink &sink, const ReadProgress &progress, const ReadLimits &limits)
{
    // The file-size limits apply as for workbooks. The part limits do not.
    const QByteArray bytes = readFileBytes(path, limits);
    // The whole file is decoded at once. Any invalid UTF-8 sets the error flag.
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decode(bytes);
    if (decode.hasError())
        fail(path, u"nu este text UTF-8; salvati-l ca \"CSV UTF-8\""_s);
    // A leading byte order mark is dropped so that it does not become part of the first field.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);

    // The separator: ";" where the spreadsheet writes decimal commas, "," otherwise.
    QChar sep = u',';
    {
        // Scans only the first line and skips separators inside quotes. a;"x,y" gives ; and
        // "a;b",c gives a comma. Each quote toggles the state, so a doubled quote toggles twice.
        bool quoted = false;
        for (QChar c : text) {
            if (c == u'"')
                quoted = !quoted;
            else if (!quoted && (c == u'\n' || c == u'\r'))
                break;
            else if (!quoted && c == u';') {
                sep = u';';
                break;
            }
        }
    }

    std::vector<ReadValue> cells;
    QString field;
    bool fieldQuoted = false;
    int64_t row = 0;
    const qsizetype n = text.size();
    auto endField = [&] {
        // A row may hold at most kMaxColumns fields. An unquoted field is trimmed and a quoted one
        // kept exactly. An empty result stays an Empty cell, so later columns keep their index.
        // All values are text, with no number parsing.
        if (cells.size() >= std::size_t(kMaxColumns))
            fail(path, u"are pe randul %1 peste %2 coloane"_s.arg(row + 1).arg(kMaxColumns));
        ReadValue v;
        const QString t = fieldQuoted ? field : field.trimmed();
        if (!t.isEmpty()) {
            v.kind = ReadValue::Kind::Text;
            v.text = t;
        }
        cells.push_back(std::move(v));
        field.clear();
        fieldQuoted = false;
    };
    auto endRow = [&]() -> bool {
        endField();
        // Trailing empty fields are dropped and rows left empty are not handed on. row still
        // counts every record, blank ones included, so the sink's 0-based row matches the record's
        // position.
        while (!cells.empty() && cells.back().kind == ReadValue::Kind::Empty)
            cells.pop_back();
        bool go = true;
        if (!cells.empty() && sink)
            go = sink(row, cells);
        cells.clear();
        ++row;
        return go;
    };
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text.at(i);
        // A quote opens a quoted field only when nothing but blanks came before it: a field of
        // blanks followed by "a" gives a. A quote later in an unquoted field, as in ab"c, stays a
        // plain character.
        if (c == u'"' && field.trimmed().isEmpty() && !fieldQuoted) {
            // A quoted field: up to the quote that is not doubled.
            field.clear();
            fieldQuoted = true;
            ++i;
            while (true) {
                // End of text before the closing quote fails, naming the 1-based row where the
                // field started.
                if (i >= n)
                    fail(path, u"are pe randul %1 ghilimele neinchise"_s.arg(row + 1));
                if (text.at(i) == u'"') {
                    // A doubled quote inside a quoted field stands for one quote character.
                    if (i + 1 < n && text.at(i + 1) == u'"') {
                        field += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += text.at(i++);
            }
            continue;
        }
        if (c == sep) {
            endField();
        } else if (c == u'\r' || c == u'\n') {
            // CR LF ends a record once, and a lone CR or LF ends one too. Line ends inside quotes
            // were taken into the field above.
            if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
                ++i;
            if (!endRow())
                throw AppError(u"Citire anulata"_s);
            // Progress counts characters, not bytes: position i of n.
            if (progress && (row % 256) == 0)
                progress(i, n);
        } else if (!fieldQuoted) {
            // After a quoted field closes, anything up to the next separator is dropped, so "a"x,
            // gives a.
            field += c;
        }
        ++i;
    }
    // A last record without a line end is still delivered. fieldQuoted keeps a final "" field from
    // being lost. A file ending with a line end adds nothing here.
    if (!field.isEmpty() || !cells.empty() || fieldQuoted)
        if (!endRow())
            throw AppError(u"Citire anulata"_s);
    if (progress)
        progress(n, n);
}

QString readTable(const QString &path, const QString &sheetName, const RowSink &sink,
                  const ReadProgress &progress, const ReadLimits &limits)
{
    // The format is chosen by suffix alone, ignoring case. CSV has no sheets, so sheetName is
    // ignored and an empty name is returned. Any other suffix is read as a workbook.
    if (QFileInfo(path).suffix().compare(u"csv"_s, Qt::CaseInsensitive) == 0) {
        readCsv(path, sink, progress, limits);
        return {};
    }
    return readWorkbook(path, sheetName, sink, progress, limits);
}

} // namespace xlsx
