#include "ParamParser.h"

namespace pg {

namespace {

// The server's lexer decides what is code and what is text; this one must
// agree with it wherever a ":name" may be found, so its rules are the
// server's: identifiers take '$' and every non-ASCII character, strings may
// carry a prefix that changes how a backslash is read, block comments nest,
// and two literals split by a line break are one.

bool isAsciiLetter(char16_t u) { return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z'); }
bool isDigit(char16_t u) { return u >= '0' && u <= '9'; }
bool identStart(char16_t u) { return isAsciiLetter(u) || u == '_' || u >= 0x80; }
bool identCont(char16_t u) { return identStart(u) || isDigit(u) || u == '$'; }
bool dollarTagChar(char16_t u) { return identStart(u) || isDigit(u); }

// Parameter names: a letter or '_' first, then letters, digits and '_'.
bool nameStart(QChar c) { return c.isLetter() || c == QLatin1Char('_'); }
bool nameChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

class Lexer {
public:
    Lexer(const QString &s, bool standardStrings) : m_s(s), m_n(s.size()), m_standard(standardStrings) {}

    ParsedSql run()
    {
        m_out.sql.reserve(m_n);
        // A backslash means something different in E'', in U&'' and in a plain
        // literal depending on the session; such a text is not rewritten.
        if (m_s.contains(QLatin1Char('\\')))
            m_out.markersCertain = false;
        while (m_i < m_n)
            step();
        return std::move(m_out);
    }

private:
    char16_t at(qsizetype k) const { return k < m_n ? m_s[k].unicode() : 0; }

    void copyUntil(qsizetype end)
    {
        m_out.sql.append(QStringView(m_s).mid(m_i, end - m_i));
        m_i = end;
    }

    // The first token decides firstWord; blanks, comments and '(' before it do not.
    void token(const QString &word)
    {
        if (m_firstDone)
            return;
        m_firstDone = true;
        m_out.firstWord = word.toLower();
    }

    void unclosed() { m_out.markersCertain = false; }

    // From the opening quote at k to just after the closing one. A doubled
    // quote stays inside; with escapes, a backslash takes the next character.
    // Literals ('...') continue into the next one when only blanks holding a
    // line break (and line comments) stand between them, in the same mode.
    qsizetype quotedEnd(qsizetype k, char16_t quote, bool escapes)
    {
        ++k;
        while (true) {
            bool closed = false;
            while (k < m_n) {
                const char16_t c = at(k);
                if (escapes && c == '\\') {
                    k += 2;
                    continue;
                }
                if (c == quote) {
                    if (at(k + 1) == quote) {
                        k += 2;
                        continue;
                    }
                    ++k;
                    closed = true;
                    break;
                }
                ++k;
            }
            if (!closed) {
                unclosed();
                return m_n;
            }
            if (quote != '\'')
                return k;
            const qsizetype next = continuation(k);
            if (next < 0)
                return k;
            k = next + 1; // past the next piece's opening quote
        }
    }

    // Just before the line break that ends the "--" comment starting at j;
    // the server ends one at a carriage return as well as at a line feed.
    qsizetype lineCommentEnd(qsizetype j) const
    {
        while (j < m_n && at(j) != '\n' && at(j) != '\r')
            ++j;
        return j;
    }

    // Where a literal ending at k continues (the index of the next opening
    // quote), or -1.
    qsizetype continuation(qsizetype k) const
    {
        while (k < m_n) {
            const char16_t c = at(k);
            if (c == ' ' || c == '\t' || c == '\f') ++k;
            else if (c == '-' && at(k + 1) == '-') k = lineCommentEnd(k);
            else break;
        }
        if (at(k) != '\n' && at(k) != '\r')
            return -1;
        ++k;
        while (k < m_n) {
            const char16_t c = at(k);
            if (c == ' ' || c == '\t' || c == '\f' || c == '\n' || c == '\r') {
                ++k;
            } else if (c == '-' && at(k + 1) == '-') {
                k = lineCommentEnd(k);
                if (k == m_n)
                    return -1;
                ++k;
            } else {
                break;
            }
        }
        return at(k) == '\'' ? k : -1;
    }

    void blockComment()
    {
        qsizetype k = m_i + 2;
        int depth = 1;
        while (k < m_n && depth > 0) {
            if (at(k) == '/' && at(k + 1) == '*') {
                ++depth;
                k += 2;
            } else if (at(k) == '*' && at(k + 1) == '/') {
                --depth;
                k += 2;
            } else {
                ++k;
            }
        }
        if (depth > 0)
            unclosed();
        copyUntil(k);
    }

    void dollar()
    {
        qsizetype j = m_i + 1;
        if (identStart(at(j)))
            while (j < m_n && dollarTagChar(at(j)))
                ++j;
        if (at(j) != '$') {
            // "$1", or a '$' that opens nothing
            token(QString());
            j = m_i + 1;
            while (j < m_n && isDigit(at(j)))
                ++j;
            copyUntil(j);
            return;
        }
        token(QString());
        const QString tag = m_s.mid(m_i, j - m_i + 1);
        const qsizetype end = m_s.indexOf(tag, j + 1);
        if (end < 0)
            unclosed();
        copyUntil(end < 0 ? m_n : end + tag.size());
    }

    void parameter()
    {
        qsizetype j = m_i + 1;
        while (j < m_n && nameChar(m_s[j]))
            ++j;
        const QString name = m_s.mid(m_i + 1, j - m_i - 1);
        qsizetype idx = -1;
        for (qsizetype k = 0; k < m_out.names.size(); ++k)
            if (m_out.names[k].compare(name, Qt::CaseInsensitive) == 0) { idx = k; break; }
        if (idx < 0) {
            m_out.names.append(name);
            idx = m_out.names.size() - 1;
        }
        const qsizetype pos = m_out.sql.size();
        m_out.sql.append(QLatin1Char('$')).append(QString::number(idx + 1));
        m_out.marks.push_back({pos, m_out.sql.size() - pos, int(idx)});
        m_i = j;
    }

    void step()
    {
        const char16_t c = at(m_i);
        const char16_t d = at(m_i + 1);
        if (c == '\'') {
            token(QString());
            copyUntil(quotedEnd(m_i, '\'', !m_standard));
        } else if (c == '"') {
            token(QString());
            copyUntil(quotedEnd(m_i, '"', false));
        } else if (identStart(c)) {
            if ((c == 'e' || c == 'E') && d == '\'') {
                token(QString());
                copyUntil(quotedEnd(m_i + 1, '\'', true));
            } else if ((c == 'b' || c == 'B' || c == 'x' || c == 'X') && d == '\'') {
                token(QString());
                copyUntil(quotedEnd(m_i + 1, '\'', false));
            } else if ((c == 'n' || c == 'N') && d == '\'') {
                token(QString());
                copyUntil(quotedEnd(m_i + 1, '\'', !m_standard));
            } else if ((c == 'u' || c == 'U') && d == '&' && (at(m_i + 2) == '\'' || at(m_i + 2) == '"')) {
                token(QString());
                copyUntil(quotedEnd(m_i + 2, at(m_i + 2), false));
            } else {
                qsizetype j = m_i + 1;
                while (j < m_n && identCont(at(j)))
                    ++j;
                token(m_s.mid(m_i, j - m_i));
                copyUntil(j);
            }
        } else if (c == '-' && d == '-') {
            copyUntil(lineCommentEnd(m_i));
        } else if (c == '/' && d == '*') {
            blockComment();
        } else if (c == '$') {
            dollar();
        } else if (c == ':') {
            token(QString());
            if (d == ':')
                copyUntil(m_i + 2); // a cast
            else if (m_i + 1 < m_n && nameStart(m_s[m_i + 1]))
                parameter();
            else
                copyUntil(m_i + 1);
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '(') {
            copyUntil(m_i + 1);
        } else {
            // numbers and operators; a digit run stops before a letter so
            // that what follows is read as its own token, as the server does
            token(QString());
            qsizetype j = m_i + 1;
            if (isDigit(c))
                while (j < m_n && (isDigit(at(j)) || at(j) == '.'))
                    ++j;
            copyUntil(j);
        }
    }

    const QString &m_s;
    const qsizetype m_n;
    const bool m_standard;
    qsizetype m_i = 0;
    bool m_firstDone = false;
    ParsedSql m_out;
};

} // namespace

ParsedSql parseNamedParams(const QString &sql, bool standardStrings)
{
    return Lexer(sql, standardStrings).run();
}

QString withExpressions(const ParsedSql &parsed, const QStringList &expressions)
{
    QString out;
    out.reserve(parsed.sql.size());
    qsizetype from = 0;
    for (const auto &m : parsed.marks) {
        out.append(QStringView(parsed.sql).mid(from, m.pos - from));
        // Blanks either side, so the expression cannot join a neighbouring
        // word or operator into another token.
        out.append(QLatin1Char(' ')).append(expressions.value(m.index)).append(QLatin1Char(' '));
        from = m.pos + m.len;
    }
    out.append(QStringView(parsed.sql).mid(from));
    return out;
}

} // namespace pg
