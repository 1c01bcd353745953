#pragma once

// Pieces the knowledge centre and its editor share: the multi-line text area on the desk colour,
// and the accent label of a record's kind.

#include "model/WorkRecords.h"

#include <QColor>
#include <QWidget>

class QPainter;
class QPlainTextEdit;

namespace lnh {

// A rounded surface of one of the theme's colours, read when it paints, with a hairline border
// when asked.
class KnowledgeSurface : public QWidget {
    Q_OBJECT

public:
    KnowledgeSurface(QColor (*colour)(), qreal radius, bool bordered, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor (*colour_)();
    qreal radius_;
    bool bordered_;
};

// A plain-text editor without a background of its own, inset in a rounded surface of the desk
// colour whose hairline shows where to type also where the surface lies on the desk colour itself.
class KnowledgeTextArea : public KnowledgeSurface {
    Q_OBJECT

public:
    KnowledgeTextArea(qreal fontSize, int inset, qreal radius, QWidget* parent = nullptr);

    QPlainTextEdit* editor() const { return editor_; }

private:
    QPlainTextEdit* editor_;
};

namespace knowledge {

// Paints the kind's symbol and name in the accent, in `font`, from the left edge of `line` and
// centred across it; the width they take.
qreal paintKind(QPainter& painter, const QRectF& line, const QFont& font, KnowledgeKind kind, qreal devicePixelRatio);
// The width paintKind takes.
qreal kindWidth(const QFont& font, KnowledgeKind kind);

} // namespace knowledge

// The kind of a record: its symbol and name in the accent, semibold, at a type size.
class KnowledgeKindTag : public QWidget {
    Q_OBJECT

public:
    KnowledgeKindTag(qreal size, QWidget* parent = nullptr);

    void setKind(KnowledgeKind kind);
    KnowledgeKind kind() const { return kind_; }
    QString text() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KnowledgeKind kind_ = KnowledgeKind::fact;
};

} // namespace lnh
