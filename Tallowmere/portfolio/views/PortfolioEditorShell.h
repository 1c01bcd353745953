#pragma once

// What the portfolio's editor sheets share: the frame of the project, result and folder editors
// (a title block with its close button, a scrolling form and a footer for the failure line and the
// buttons), the captioned field, and the multi-line plain-text editor. None of them talks to the
// store; the editors hand in texts and actions.

#include <QDialog>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QBoxLayout;
class QLabel;
class QLayout;
class QPlainTextEdit;
class QScrollArea;
class QVBoxLayout;

namespace lnh {

class OfficeFieldSurface;
class OfficePrimaryButton;
class OfficeQuietButton;
class OfficeSymbolButton;
class PortfolioIssue;
class SpacedLabel;

// The top of a portfolio sheet: its title over a one-sentence subtitle, and the close button at the
// trailing edge, which calls `close`.
class PortfolioSheetHeader : public QWidget {
    Q_OBJECT

public:
    PortfolioSheetHeader(const QString& title, const QString& subtitle, std::function<void()> close,
                         QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    SpacedLabel* subtitleLabel() const { return subtitle_; }
    OfficeSymbolButton* closeButton() const { return closeButton_; }

private:
    QLabel* title_;
    SpacedLabel* subtitle_;
    OfficeSymbolButton* closeButton_;
};

// The frame of an editor sheet, which fills its dialog: the header (title, subtitle and the close
// button), a hairline, the form in a scroll area, a hairline and the footer.
class PortfolioEditorShell : public QWidget {
    Q_OBJECT

public:
    static constexpr int sheetWidth = 650;
    static constexpr int preferredHeight = 740;

    // `close` is what the close button does; the sheet's opener dismisses it.
    PortfolioEditorShell(const QString& title, const QString& subtitle, std::function<void()> close,
                         QWidget* parent = nullptr);

    // Makes `sheet` a fixed-width editor sheet filled by a new shell, as tall as the window and
    // screen allow.
    static PortfolioEditorShell* host(QDialog& sheet, const QString& title, const QString& subtitle,
                                      std::function<void()> close);

    // The form's column, 24 from every edge of the scroll area; its spacing is the editor's.
    QVBoxLayout* content() const { return content_; }
    // The footer's column: the failure line over the button row, 12 apart.
    QVBoxLayout* footer() const { return footer_; }

    QString title() const;
    QString subtitle() const;
    void setTitle(const QString& title);
    OfficeSymbolButton* closeButton() const;
    QScrollArea* scrollArea() const { return scroll_; }
    // The widget inside the scroll area that holds the form, the parent of its controls.
    QWidget* form() const { return form_; }

private:
    PortfolioSheetHeader* header_;
    QScrollArea* scroll_;
    QWidget* form_;
    QVBoxLayout* content_;
    QVBoxLayout* footer_;
};

// A form field: a small caption over the caller's control, both at the leading edge.
class PortfolioField : public QWidget {
    Q_OBJECT

public:
    // The field takes `content` as its child.
    PortfolioField(const QString& title, QWidget* content, QWidget* parent = nullptr);
    // A field of several controls, laid out by the caller in `column` below the caption.
    PortfolioField(const QString& title, QBoxLayout* column, QWidget* parent = nullptr);

    QString title() const;
    void setTitle(const QString& title);

private:
    QVBoxLayout* column_;
    QLabel* caption_;
};

// A multi-line plain-text editor of a fixed height on the office's field surface; longer text
// scrolls inside it. Its label names it for assistive technology and is not drawn.
class PortfolioTextEditor : public QWidget {
    Q_OBJECT

public:
    PortfolioTextEditor(const QString& label, int height, QWidget* parent = nullptr);

    QString text() const;
    // Replaces the text without reporting it as an edit.
    void setText(const QString& text);
    QPlainTextEdit* editor() const { return editor_; }
    OfficeFieldSurface* surface() const { return surface_; }

Q_SIGNALS:
    // The owner changed the text.
    void edited(const QString& text);

private:
    QPlainTextEdit* editor_;
    OfficeFieldSurface* surface_;
};

// A listed reference of an editor (an attached file or link, a library folder): the caller's row on
// a rounded card of the desk colour.
class PortfolioReferenceCard : public QWidget {
    Q_OBJECT

public:
    PortfolioReferenceCard(qreal radius, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal radius_;
};

// The footer's row of an editor: a muted note at the leading edge, then "Cancel", which Escape
// also presses, and the primary button, which Return presses while it is enabled when
// `returnSaves`. Returns "Cancel".
OfficeQuietButton* addPortfolioFooterButtons(QDialog& sheet, QBoxLayout& footer, const QString& note,
                                             OfficePrimaryButton& primary, bool returnSaves);

// Muted text of a form that wraps, `lineGap` points between its lines.
SpacedLabel* portfolioNote(const QString& name, const QString& text, qreal size, qreal lineGap, QWidget* parent);
// A quiet button of a form, with a symbol before its title when one is named; Return never presses it.
OfficeQuietButton* portfolioFormButton(const QString& title, const QString& symbol, const QString& name,
                                       QWidget* parent);

// The widgets a layout holds, in order, such as the rows of a list.
QList<QWidget*> layoutWidgets(const QLayout& layout);

// The failure line of a sheet, hidden until its first failure.
PortfolioIssue* hiddenPortfolioIssue(QWidget* parent);
// Shows `message` on it; a later failure replaces the message.
void showPortfolioIssue(PortfolioIssue& issue, const QString& message);

} // namespace lnh
