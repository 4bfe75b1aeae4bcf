#pragma once
#include "Chunks.h"
#include "Decimal.h"
#include "FieldType.h"
#include <QVariant>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pg {

// One result column, stored typed: a million rows of a report must fit in
// memory and be scanned at typing speed, so no QVariant per cell.
//   Number     exact: a count of 10^-scale units, 32, 64 or 128 bits wide
//              (numeric columns, whose digits must survive to the last
//              one); otherwise doubles
//   Integer    int32
//   Boolean    uint8 (0/1)
//   Date       int32 Julian day (QDate::toJulianDay)
//   Timestamp  int64 milliseconds since 1970-01-01T00:00 (naive local time)
//   String/Text a code per row into the column's dictionary of distinct
//              values (UTF-8 in one arena): a report repeats its document
//              types, partners, articles and units on every line
// Values sit in blocks of 64 K rows (Chunks), so a growing column never
// copies itself.
class Column {
public:
    explicit Column(const FieldDef &def);

    const FieldDef &def() const { return m_def; }
    // The column's name as the server spells it (the declared name until fetched).
    const QString &sourceName() const { return m_source.isEmpty() ? m_def.name : m_source; }
    void setSourceName(const QString &name) { m_source = name; }
    FieldType type() const { return m_def.type; }
    size_t size() const { return m_null.size(); }

    bool isNull(size_t r) const { return m_null[r] != 0; }
    double number(size_t r) const;
    int32_t integer(size_t r) const { return m_i32[r]; }
    bool boolean(size_t r) const { return m_u8[r] != 0; }
    int32_t julianDay(size_t r) const { return m_i32[r]; }
    int64_t msecs(size_t r) const { return m_i64[r]; }
    std::string_view text(size_t r) const { return distinctText(m_code[r]); }

    // Raw values for tight loops (filters, sums, export).
    const NullBits &nullMask() const { return m_null; }
    // A Number column is exact when every value is held as units of
    // 10^-scale(); doubles() is then empty and the units hold the values:
    // 32-bit while every value fits (most amounts of a report do), 64-bit
    // from the first that does not, 128-bit from the first past 64 bits (a
    // numeric(20,2) of 999999999999999999.00, a numeric(38,18)).
    bool isExact() const { return m_scale >= 0; }
    const Chunks<double> &doubles() const { return m_num; }
    int128 unit(size_t r) const
    {
        switch (m_width) {
        case Width::U32: return m_units32[r];
        case Width::U64: return m_i64[r];
        default: return m_units128[r];
        }
    }
    // Calls f with the units as they are stored (Chunks<int32_t>,
    // Chunks<int64_t> or Chunks<int128>), so a tight loop is compiled for
    // each width.
    template <class F>
    decltype(auto) withUnits(F &&f) const
    {
        switch (m_width) {
        case Width::U32: return f(m_units32);
        case Width::U64: return f(m_i64);
        default: return f(m_units128);
        }
    }
    // Units wider than 32 bits; wider than 64.
    bool wideUnits() const { return m_width != Width::U32; }
    bool hugeUnits() const { return m_width == Width::U128; }
    // String/Text: the code of each row's value (0 for null) and the values
    // by code. Equal texts share one code; a code may outlive the last row
    // that used it (after an edit).
    const Chunks<uint32_t> &codes() const { return m_code; }
    size_t distinctCount() const { return m_off.size(); } // codes 0 .. distinctCount() - 1
    std::string_view distinctText(uint32_t code) const { return {m_arena.data() + m_off[code], m_len[code]}; }

    // Digits after the decimal point that exactly represent every value of a
    // numeric column (from numeric(p,s), widened as wider values arrive, at
    // most 36); -1 for doubles (float columns, or values too wide for
    // 128-bit units).
    int scale() const { return m_scale; }
    // Fixes the scale of an empty column: >= 0 exact, -1 doubles.
    void setScale(int s);

    QVariant value(size_t r) const;
    QString toText(size_t r) const; // server-style text form; empty for null

    void reserve(size_t n);
    // Appends a value from PostgreSQL's text output format; null when text is nullptr.
    void appendText(const char *text, int len);
    void appendVariant(const QVariant &v);
    void setVariant(size_t r, const QVariant &v); // throws AppError on a value the type cannot hold
    void insertNull(size_t pos);
    void remove(size_t pos);

private:
    void setText(size_t r, std::string_view s);
    uint32_t intern(std::string_view s);
    void rehash(size_t size);
    void setDecimal(size_t r, const Decimal &d);
    bool widenTo(int scale); // false when a value would not fit: the column became doubles
    void toDoubles();
    enum class Width : uint8_t { U32, U64, U128 };
    void toWidth(Width w);
    void setUnit(size_t r, int128 u);
    template <class F>
    void withUnitsMut(F &&f)
    {
        switch (m_width) {
        case Width::U32: f(m_units32); break;
        case Width::U64: f(m_i64); break;
        case Width::U128: f(m_units128); break;
        }
    }
    uint32_t arenaEnd(size_t adding) const;
    FieldDef m_def;
    QString m_source;
    int m_scale = -1; // Number only
    NullBits m_null;
    Chunks<double> m_num;
    Chunks<int32_t> m_i32;
    Chunks<int64_t> m_i64;   // Timestamp; Number's units while 64-bit
    Chunks<int32_t> m_units32; // Number's units while narrow
    Chunks<int128> m_units128; // Number's units past 64 bits
    Width m_width = Width::U32;
    Chunks<uint8_t> m_u8;    // Boolean
    Chunks<uint32_t> m_code; // String/Text
    // The dictionary, per code: where its text starts in the arena (32-bit:
    // an arena past 4 GiB is refused) and its length; and an open addressing
    // table to find a text's code, each slot its hash and code (0 = free).
    std::vector<uint32_t> m_off;
    std::vector<uint32_t> m_len;
    std::vector<uint64_t> m_slots;
    std::string m_arena;
};

// Rows of one query result, column by column. Every mutation bumps revision()
// so derived caches (folded text, sort keys) know when to rebuild.
class Table {
public:
    Table() = default;
    explicit Table(const std::vector<FieldDef> &fields);

    size_t rowCount() const { return m_rows; }
    int columnCount() const { return int(m_cols.size()); }
    int indexOf(const QString &name) const; // -1 when absent; case-insensitive
    const Column &column(int c) const { return m_cols[size_t(c)]; }
    Column &column(int c) { return m_cols[size_t(c)]; }
    const FieldDef &field(int c) const { return m_cols[size_t(c)].def(); }
    uint64_t revision() const { return m_revision; }
    // Revision of one column; bumped with any change to that column or to the row set.
    uint64_t columnRevision(int c) const { return m_colRevision[size_t(c)]; }

    QVariant value(size_t r, int c) const { return m_cols[size_t(c)].value(r); }
    void setValue(size_t r, int c, const QVariant &v);
    void insertRow(size_t pos); // all columns null
    void removeRow(size_t pos);
    void appendRow(const std::vector<QVariant> &values);
    void finishAppend(size_t rows); // after column-wise appends
    void clear();

private:
    std::vector<Column> m_cols;
    std::vector<uint64_t> m_colRevision;
    size_t m_rows = 0;
    uint64_t m_revision = 1;
    void touchAll();
};

} // namespace pg
