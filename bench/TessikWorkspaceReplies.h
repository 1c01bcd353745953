#pragma once

// Replies of a Tessik workspace at the client's limits, for the benchmarks that read them: 2,000
// rows per list, identifiers of the longest allowed length, and prose with combining marks and
// emoji that the decoder trims, counts and cuts.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringView>

#include <functional>
#include <iterator>

namespace lnh::bench {

inline constexpr qsizetype replyLimit = 4'194'304;
inline constexpr int rows = 2000;

// An identifier of exactly 200 bytes, unique per kind and row.
inline QString identifier(QStringView kind, int row)
{
    const QString head = kind + u'-' + QString::number(row) + u'-';
    return head + QString(200 - head.size(), u'x');
}

// Prose of about `characters` user-perceived characters with blanks around it, so that reading it
// trims, counts characters through the grapheme rules and, past a field's length, cuts.
inline QString prose(int characters, int seed)
{
    static const QString words[] = {
        QStringLiteral("Quarterly "), QStringLiteral("cafe\u0301 "), QStringLiteral("letters "),
        QStringLiteral("\U0001F469\u200D\U0001F4BB "), QStringLiteral("Gescha\u0308ftsbericht "),
        QStringLiteral("route "), QStringLiteral("\U0001F1E9\U0001F1EA "), QStringLiteral("invoices "),
    };
    QString text = QStringLiteral(" \t");
    for (int i = seed; text.size() < characters; ++i)
        text += words[i % std::size(words)];
    return text + QStringLiteral("\n ");
}

// The reply `{key: [rows]}` with the largest filler for which every row fits the reply limit.
inline QByteArray filled(const char* key, const std::function<QJsonObject(int row, int filler)>& row)
{
    const auto body = [&](int filler) {
        QJsonArray list;
        for (int i = 0; i < rows; ++i)
            list.append(row(i, filler));
        return QJsonDocument(QJsonObject{{QLatin1StringView(key), list}}).toJson(QJsonDocument::Compact);
    };
    int filler = 2000;
    QByteArray text = body(filler);
    while (text.size() > replyLimit) {
        filler = int(double(filler) * double(replyLimit) / double(text.size())) - 8;
        text = body(filler);
    }
    return text;
}

} // namespace lnh::bench
