#pragma once

// Files for the attachment preview's tests, made where the test runs: PDF documents of a few
// pages, one locked by a password, one that takes endless time to draw, ones written by hand page
// by page, and plain files of a given content.

#include "support/Files.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QList>
#include <QPainter>
#include <QPdfWriter>
#include <QString>

#include <array>
#include <numeric>

namespace lnh::test {

// A PDF of `pages` A4 pages, each saying its number.
inline bool writePdf(const QString& path, int pages)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    QPainter painter(&writer);
    for (int page = 1; page <= pages; ++page) {
        if (page > 1)
            writer.newPage();
        painter.drawText(QPointF(400, 800), QStringLiteral("Page %1").arg(page));
    }
    return painter.end();
}

// A PDF file of `objects`, numbered from 1, the first of them its catalogue; `trailer` adds to its
// trailer.
inline QByteArray pdfFile(const QList<QByteArray>& objects, const QByteArray& trailer = {})
{
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R" + trailer
           + " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// A PDF stream object of `dictionary` and `content`.
inline QByteArray pdfStream(const QByteArray& dictionary, const QByteArray& content)
{
    return "<< " + dictionary + " /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content
           + "\nendstream";
}

// An image XObject of `width` × `height` grey pixels, `more` added to its dictionary, whose data
// ends after a few bytes: the renderer draws the rest as if it were there, and takes as long as
// for a picture of that size.
inline QByteArray pdfImage(int width, int height, const QByteArray& more = {})
{
    return pdfStream("/Type /XObject /Subtype /Image /Width " + QByteArray::number(width) + " /Height "
                         + QByteArray::number(height) + " /ColorSpace /DeviceGray /BitsPerComponent 8" + more,
                     QByteArray(3, '\x80'));
}

// A page of a PDF written by hand: what its content draws with which resources, and what else its
// dictionary holds.
struct PdfPage {
    QByteArray resources;
    QByteArray content;
    QByteArray more = {};
};

// A PDF of `pages` (612 × 792 points each), followed by `objects`, which are numbered from
// 3 + 2 × the number of pages. Packed, it is written the way newer writers do: the objects that are
// no streams in one compressed object stream, the pages' contents compressed, and the cross
// references in a stream.
inline QByteArray pagesPdf(const QList<PdfPage>& pages, const QList<QByteArray>& objects, bool packed = false)
{
    QByteArray kids;
    for (qsizetype i = 0; i < pages.size(); ++i)
        kids += QByteArray::number(3 + 2 * i) + " 0 R ";
    QList<QByteArray> all{"<< /Type /Catalog /Pages 2 0 R >>",
                          "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages.size()) + " >>"};
    for (qsizetype i = 0; i < pages.size(); ++i) {
        all.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << " + pages[i].resources
                   + " >> /Contents " + QByteArray::number(4 + 2 * i) + " 0 R " + pages[i].more + " >>");
        all.append(packed ? pdfStream("/Filter /FlateDecode", qCompress(pages[i].content).mid(4))
                          : pdfStream({}, pages[i].content));
    }
    all.append(objects);
    if (!packed)
        return pdfFile(all);

    const auto isStream = [](const QByteArray& object) { return object.contains("\nstream\n"); };
    QByteArray pdf = "%PDF-1.5\n";
    QByteArray offsets;
    QByteArray members;
    // Cross-reference entries of a type byte, four bytes and two.
    QByteArray entries;
    const auto entry = [&](int type, qint64 second, int third) {
        entries += char(type);
        for (int shift = 24; shift >= 0; shift -= 8)
            entries += char((second >> shift) & 0xff);
        entries += char((third >> 8) & 0xff);
        entries += char(third & 0xff);
    };
    entry(0, 0, 0xffff);
    const QByteArray packNumber = QByteArray::number(all.size() + 1);
    int packedCount = 0;
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (isStream(all[i])) {
            entry(1, pdf.size(), 0);
            pdf += QByteArray::number(i + 1) + " 0 obj\n" + all[i] + "\nendobj\n";
        } else {
            entry(2, all.size() + 1, packedCount++);
            offsets += QByteArray::number(i + 1) + ' ' + QByteArray::number(members.size()) + ' ';
            members += all[i] + '\n';
        }
    }
    entry(1, pdf.size(), 0);
    pdf += packNumber + " 0 obj\n"
           + pdfStream("/Type /ObjStm /N " + QByteArray::number(packedCount) + " /First "
                           + QByteArray::number(offsets.size()) + " /Filter /FlateDecode",
                       qCompress(offsets + members).mid(4))
           + "\nendobj\n";
    const qsizetype xref = pdf.size();
    entry(1, xref, 0);
    pdf += QByteArray::number(all.size() + 2) + " 0 obj\n"
           + pdfStream("/Type /XRef /Size " + QByteArray::number(all.size() + 3) + " /W [1 4 2] /Root 1 0 R", entries)
           + "\nendobj\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// RC4, the cipher of the PDF standard security handler's first revision.
inline QByteArray rc4(const QByteArray& key, const QByteArray& data)
{
    std::array<quint8, 256> state{};
    std::iota(state.begin(), state.end(), 0);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + state[i] + quint8(key[i % key.size()])) % 256;
        std::swap(state[i], state[j]);
    }
    QByteArray out(data.size(), Qt::Uninitialized);
    for (qsizetype n = 0, i = 0, j = 0; n < data.size(); ++n) {
        i = (i + 1) % 256;
        j = (j + state[i]) % 256;
        std::swap(state[i], state[j]);
        out[n] = char(quint8(data[n]) ^ state[(state[i] + state[j]) % 256]);
    }
    return out;
}

// A one-page PDF encrypted with the standard security handler (revision 2, 40-bit RC4) whose user
// password is "user": it opens locked without that password.
inline QByteArray lockedPdf()
{
    static const QByteArray padding = QByteArray::fromHex("28BF4E5E4E758A4164004E56FFFA01082E2E00B6D0683E802F0CA9FE6453697A");
    const auto padded = [&](const QByteArray& password) { return QByteArray(password + padding).left(32); };
    const auto md5 = [](const QByteArray& bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Md5); };
    const QByteArray id = QByteArray::fromHex("0123456789ABCDEF0123456789ABCDEF");
    const qint32 permissions = -4;
    const QByteArray owner = rc4(md5(padded("owner")).left(5), padded("user"));
    QByteArray p(4, Qt::Uninitialized);
    for (int i = 0; i < 4; ++i)
        p[i] = char((quint32(permissions) >> (8 * i)) & 0xff);
    const QByteArray user = rc4(md5(QByteArray(padded("user") + owner + p + id)).left(5), padding);

    const QList<QByteArray> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
        "<< /Filter /Standard /V 1 /R 2 /O <" + owner.toHex() + "> /U <" + user.toHex() + "> /P "
            + QByteArray::number(permissions) + " >>",
    };
    return pdfFile(objects, " /Encrypt 4 0 R /ID [<" + id.toHex() + "> <" + id.toHex() + ">]");
}

// A one-page PDF whose page never finishes drawing in any test's time, though the file is small:
// the page draws a form that draws the next form ten times, ten forms deep, and the last one fills
// a small square: a thousand million fills, hours of work.
inline QByteArray endlessPdf()
{
    constexpr int depth = 10;
    QList<QByteArray> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /F 5 0 R >> >> "
        "/Contents 4 0 R >>",
    };
    objects.append(pdfStream({}, "/F Do"));
    for (int level = 0; level < depth; ++level) {
        const QByteArray form = "/Type /XObject /Subtype /Form /BBox [0 0 612 792]";
        if (level + 1 < depth)
            objects.append(pdfStream(form + " /Resources << /XObject << /F " + QByteArray::number(objects.size() + 2)
                                         + " 0 R >> >>",
                                     QByteArray("q /F Do Q ").repeated(10)));
        else
            objects.append(pdfStream(form, "0.5 g 0 0 2 2 re f"));
    }
    return pdfFile(objects);
}

} // namespace lnh::test
