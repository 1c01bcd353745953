#include "portfolio/views/PortfolioEditorShell.h"

#include "portfolio/views/PortfolioLabels.h"
#include "viewblocks/kit/DarkPalette.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFieldSurface.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/OfficeSheetFrame.h"
#include "viewblocks/kit/Rules.h"
#include "viewblocks/kit/SheetSizing.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/TextLabel.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

const QColor lightText(255, 255, 255, qRound(0.92 * 255));

QFont titleFont()
{
    QFont font = OfficeFonts::system(23, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.4);
    return font;
}

// Four points between the editor's lines, for the text it holds and what is typed after it.
void spaceLines(QPlainTextEdit& editor)
{
    QTextCursor all(editor.document());
    all.select(QTextCursor::Document);
    QTextBlockFormat spaced;
    spaced.setLineHeight(4, QTextBlockFormat::LineDistanceHeight);
    all.mergeBlockFormat(spaced);
}

} // namespace

// ---- The header ---------------------------------------------------------------------------------

PortfolioSheetHeader::PortfolioSheetHeader(const QString& title, const QString& subtitle, std::function<void()> close,
                                           QWidget* parent)
    : QWidget(parent)
{
    setObjectName(u"sheetHeader"_s);
    auto* header = new QHBoxLayout(this);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(12);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(7);
    title_ = kit::textLabel(u"sheetTitle"_s, title, titleFont(), lightText, this);
    titles->addWidget(title_);
    subtitle_ = new SpacedLabel(OfficeFonts::system(12), OfficeColors::muted(), 3, this);
    subtitle_->setObjectName(u"sheetSubtitle"_s);
    subtitle_->setText(subtitle);
    titles->addWidget(subtitle_);
    header->addLayout(titles, 1);
    closeButton_ = new OfficeSymbolButton(u"xmark"_s, 13, QSize(28, 28), this);
    closeButton_->setObjectName(u"closeSheet"_s);
    closeButton_->setHelp(u"Close"_s);
    closeButton_->setColour(Qt::white);
    connect(closeButton_, &QAbstractButton::clicked, this, [close = std::move(close)] {
        if (close)
            close();
    });
    header->addWidget(closeButton_, 0, Qt::AlignTop);
}

// ---- The frame ----------------------------------------------------------------------------------

PortfolioEditorShell::PortfolioEditorShell(const QString& title, const QString& subtitle, std::function<void()> close,
                                           QWidget* parent)
    : QWidget(parent)
{
    setObjectName(u"portfolioEditorShell"_s);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    header_ = new PortfolioSheetHeader(title, subtitle, std::move(close), this);
    header_->layout()->setContentsMargins(24, 24, 24, 24);
    outer->addWidget(header_);
    outer->addWidget(new Divider(this));

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(u"sheetForm"_s);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    form_ = new QWidget(scroll_);
    form_->setAutoFillBackground(false);
    auto* formColumn = new QVBoxLayout(form_);
    formColumn->setContentsMargins(24, 24, 24, 24);
    formColumn->setSpacing(0);
    content_ = new QVBoxLayout;
    content_->setSpacing(20);
    formColumn->addLayout(content_);
    // A short form stands at the top; the room below it stays empty.
    formColumn->addStretch(1);
    scroll_->setWidget(form_);
    outer->addWidget(scroll_, 1);
    outer->addWidget(new Divider(this));

    footer_ = new QVBoxLayout;
    footer_->setContentsMargins(20, 20, 20, 20);
    footer_->setSpacing(12);
    outer->addLayout(footer_);
}

PortfolioEditorShell* PortfolioEditorShell::host(QDialog& sheet, const QString& title, const QString& subtitle,
                                                 std::function<void()> close)
{
    // Dark wherever it opens, also without the office window behind it.
    sheet.setPalette(office::darkPalette(sheet.palette()));
    OfficeSheetFrame::dress(sheet, title, sheetWidth);
    auto* shell = new PortfolioEditorShell(title, subtitle, std::move(close), &sheet);
    auto* layout = new QVBoxLayout(&sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(shell);
    sheet.resize(sheetWidth, SheetSizing::height(preferredHeight));
    return shell;
}

QString PortfolioEditorShell::title() const
{
    return header_->titleLabel()->text();
}

QString PortfolioEditorShell::subtitle() const
{
    return header_->subtitleLabel()->text();
}

void PortfolioEditorShell::setTitle(const QString& title)
{
    header_->titleLabel()->setText(title);
    window()->setWindowTitle(title);
}

OfficeSymbolButton* PortfolioEditorShell::closeButton() const
{
    return header_->closeButton();
}

// ---- A field ------------------------------------------------------------------------------------

PortfolioField::PortfolioField(const QString& title, QWidget* content, QWidget* parent)
    : PortfolioField(title, static_cast<QBoxLayout*>(nullptr), parent)
{
    if (content)
        column_->addWidget(content);
}

PortfolioField::PortfolioField(const QString& title, QBoxLayout* column, QWidget* parent) : QWidget(parent)
{
    setObjectName(u"portfolioField"_s);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(9);
    caption_ = kit::textLabel(u"fieldCaption"_s, title, OfficeFonts::system(11.5, QFont::DemiBold),
                              QColor(255, 255, 255, qRound(0.85 * 255)), this);
    column_->addWidget(caption_);
    if (column)
        column_->addLayout(column);
}

QString PortfolioField::title() const
{
    return caption_->text();
}

void PortfolioField::setTitle(const QString& title)
{
    caption_->setText(title);
}

// ---- The text editor ----------------------------------------------------------------------------

PortfolioTextEditor::PortfolioTextEditor(const QString& label, int height, QWidget* parent) : QWidget(parent)
{
    setObjectName(u"portfolioTextEditor"_s);
    editor_ = new QPlainTextEdit;
    editor_->setObjectName(u"textEditor"_s);
    editor_->setAccessibleName(label);
    editor_->setTabChangesFocus(true);
    editor_->document()->setDocumentMargin(0);
    surface_ = new OfficeFieldSurface(editor_, this);
    // The body is as high as asked; the focus halo has its room around it.
    surface_->setFixedHeight(height + 2 * OfficeFieldSurface::haloMargin);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(surface_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusProxy(editor_);
    spaceLines(*editor_);
    connect(editor_, &QPlainTextEdit::textChanged, this, [this] { Q_EMIT edited(text()); });
}

QString PortfolioTextEditor::text() const
{
    return editor_->toPlainText();
}

void PortfolioTextEditor::setText(const QString& text)
{
    if (text == this->text())
        return;
    const QSignalBlocker quiet(editor_);
    editor_->setPlainText(text);
    spaceLines(*editor_);
}

// ---- A reference card ---------------------------------------------------------------------------

PortfolioReferenceCard::PortfolioReferenceCard(qreal radius, QWidget* parent) : QWidget(parent), radius_(radius)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PortfolioReferenceCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), radius_, radius_);
    painter.fillPath(card, OfficeColors::withAlpha(OfficeColors::desk(), 0.7));
}

// ---- Footer and failure line --------------------------------------------------------------------

OfficeQuietButton* addPortfolioFooterButtons(QDialog& sheet, QBoxLayout& footer, const QString& note,
                                             OfficePrimaryButton& primary, bool returnSaves)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(kit::textLabel(u"footerNote"_s, note, OfficeFonts::system(10.5), OfficeColors::muted(), &sheet),
                   0, Qt::AlignVCenter);
    OfficeQuietButton* cancel = OfficeSheetFrame::addButtons(sheet, *row, primary, false);
    primary.setDefault(returnSaves);
    footer.addLayout(row);
    return cancel;
}

SpacedLabel* portfolioNote(const QString& name, const QString& text, qreal size, qreal lineGap, QWidget* parent)
{
    auto* note = new SpacedLabel(OfficeFonts::system(size), OfficeColors::muted(), lineGap, parent);
    note->setObjectName(name);
    note->setText(text);
    return note;
}

OfficeQuietButton* portfolioFormButton(const QString& title, const QString& symbol, const QString& name,
                                       QWidget* parent)
{
    auto* button = new OfficeQuietButton(title, false, parent);
    button->setObjectName(name);
    button->setSymbol(symbol);
    button->setAutoDefault(false);
    return button;
}

QList<QWidget*> layoutWidgets(const QLayout& layout)
{
    QList<QWidget*> widgets;
    for (int index = 0; index < layout.count(); ++index) {
        if (QWidget* widget = layout.itemAt(index)->widget())
            widgets.append(widget);
    }
    return widgets;
}

PortfolioIssue* hiddenPortfolioIssue(QWidget* parent)
{
    auto* issue = new PortfolioIssue(QString(), parent);
    issue->hide();
    return issue;
}

void showPortfolioIssue(PortfolioIssue& issue, const QString& message)
{
    issue.setMessage(message);
    issue.show();
}

} // namespace lnh
