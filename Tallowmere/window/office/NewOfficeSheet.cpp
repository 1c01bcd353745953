#include "window/office/NewOfficeSheet.h"

#include "model/Office.h"
#include "model/OfficeDrivers.h"
#include "model/Text.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/FolderPicker.h"
#include "viewblocks/kit/OfficeAppearance.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeDialog.h"
#include "viewblocks/kit/OfficeFieldSurface.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/OfficeSheetFrame.h"
#include "viewblocks/kit/Rules.h"
#include "viewblocks/kit/SymbolViews.h"
#include "viewblocks/kit/TextLabel.h"

#include <QAbstractButton>
#include <QChildEvent>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace lnh {

namespace {

constexpr int margin = 30;
constexpr int spacing = 25;
// Text the sheet does not colour itself: the window is always dark.
const QColor lightText(255, 255, 255, qRound(0.92 * 255));

struct Look {
    QColor fill;
    QColor border; // invalid for none
};

void paintSurface(QWidget& widget, const Look& look, qreal radius)
{
    QPainter painter(&widget);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(look.border.isValid() ? QPen(look.border, 1) : QPen(Qt::NoPen));
    painter.setBrush(look.fill);
    painter.drawRoundedRect(QRectF(widget.rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

// A rounded surface of its own colours whose whole rectangle takes clicks; its content is laid out
// in it and lets the clicks through.
class SurfaceButton : public QAbstractButton {
public:
    SurfaceButton(std::function<Look(bool checked)> look, qreal radius, QWidget* parent)
        : QAbstractButton(parent), look_(std::move(look)), radius_(radius)
    {
        setCursor(Qt::PointingHandCursor);
        connect(&OfficeAppearance::shared(), &OfficeAppearance::themeChanged, this, [this] { update(); });
    }

    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }

protected:
    void paintEvent(QPaintEvent*) override { paintSurface(*this, look_(isChecked()), radius_); }
    void childEvent(QChildEvent* event) override
    {
        if (event->added() && event->child()->isWidgetType())
            static_cast<QWidget*>(event->child())->setAttribute(Qt::WA_TransparentForMouseEvents);
        QAbstractButton::childEvent(event);
    }

private:
    std::function<Look(bool)> look_;
    qreal radius_;
};

// A rounded surface without a border, for the connection notice.
class Surface : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override { paintSurface(*this, {OfficeColors::desk(), QColor()}, 10); }
};

// The row laid out on a surface, 16 in from its edges.
QHBoxLayout* insetRow(QWidget& surface, const QString& name, int spacing)
{
    surface.setObjectName(name);
    auto* row = new QHBoxLayout(&surface);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(spacing);
    return row;
}

void showSymbol(QLabel& label, const QString& symbol, const QColor& colour, qreal points)
{
    label.setPixmap(OfficeIcons::pixmap(symbol, colour, points, label.devicePixelRatioF()));
}

// A path on at most two lines of `width`, its middle left out when it needs more.
QString twoLines(const QString& path, const QFontMetrics& metrics, int width)
{
    if (metrics.horizontalAdvance(path) <= width)
        return path;
    const QString shown = metrics.elidedText(path, Qt::ElideMiddle, 2 * width - metrics.averageCharWidth());
    qsizetype split = shown.size();
    while (split > 1 && metrics.horizontalAdvance(shown.left(split)) > width)
        --split;
    return shown.left(split) + QLatin1Char('\n') + shown.mid(split);
}

} // namespace

QList<NewOfficeSheet::Kind> NewOfficeSheet::kinds()
{
    return {
        {Office::localDriver, tr("On this computer"), tr("Your local AI providers"), QStringLiteral("desktopcomputer"),
         tr("For example: Product Studio"), QString()},
        {officeDriver::openClaw, tr("OpenClaw"), tr("An existing agent gateway"),
         QStringLiteral("point.3.connected.trianglepath.dotted"), tr("For example: Orrin"),
         tr("Next, connect the gateway URL and choose an agent. The instance keeps its own settings.")},
        {officeDriver::tessik, tr("Tessik"), tr("Your company\u2019s Tessik server"),
         QStringLiteral("building.2.crop.circle"), tr("For example: Company Tessik"),
         tr("Next, enter your Tessik server address and sign in with your own account. Models, projects and "
            "permissions stay with Tessik.")},
    };
}

NewOfficeSheet::Kind NewOfficeSheet::kind(const QString& driver)
{
    const QList<Kind> all = kinds();
    const auto chosen = std::ranges::find(all, driver, &Kind::driver);
    return chosen != all.end() ? *chosen : *std::ranges::find(all, officeDriver::openClaw, &Kind::driver);
}

NewOfficeSheet::NewOfficeSheet(Save save, QWidget* parent, ChooseFolder chooseFolder)
    : QDialog(parent), save_(std::move(save)), chooseFolder_(std::move(chooseFolder)), driver_(Office::localDriver)
{
    setObjectName(QStringLiteral("newOfficeSheet"));
    OfficeSheetFrame::dress(*this, tr("A new office."), sheetWidth);
    connect(&OfficeAppearance::shared(), &OfficeAppearance::themeChanged, this, &NewOfficeSheet::refresh);
    if (!chooseFolder_)
        chooseFolder_ = [this] { return FolderPicker::choose(false, this); };

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(spacing);
    column->addWidget(new OfficeDialogHeading(tr("A new office."), tr("A place for your next team."),
                                              QStringLiteral("building.2"), this));

    auto* cardRow = new QHBoxLayout;
    cardRow->setSpacing(12);
    for (const Kind& kind : kinds()) {
        auto* card = new SurfaceButton(
            [](bool selected) {
                return selected ? Look{OfficeColors::withAlpha(OfficeColors::mint(), 0.055),
                                       OfficeColors::withAlpha(OfficeColors::mint(), 0.65)}
                                : Look{OfficeColors::desk(), OfficeColors::line()};
            },
            12, this);
        card->setObjectName(kind.driver);
        card->setCheckable(true);
        card->setAccessibleName(kind.title);
        card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        auto* body = new QVBoxLayout(card);
        body->setContentsMargins(18, 18, 18, 18);
        body->setSpacing(15);
        auto* top = new QHBoxLayout;
        auto* symbol = kit::symbolLabel(QStringLiteral("symbol"), card);
        symbol->setProperty("symbol", kind.symbol);
        top->addWidget(symbol);
        top->addStretch(1);
        top->addWidget(kit::symbolLabel(QStringLiteral("check"), card), 0, Qt::AlignTop);
        body->addLayout(top);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(5);
        texts->addWidget(kit::textLabel(QStringLiteral("title"), 13, QFont::DemiBold, Qt::white, card));
        auto* detail = kit::textLabel(QStringLiteral("detail"), OfficeFonts::system(10), OfficeColors::muted(), card);
        detail->setWordWrap(true);
        texts->addWidget(detail);
        card->findChild<QLabel*>(QStringLiteral("title"))->setText(kind.title);
        detail->setText(kind.detail);
        body->addLayout(texts);
        connect(card, &QAbstractButton::clicked, this, [this, driver = kind.driver] { chooseDriver(driver); });
        cards_.append(card);
        cardRow->addWidget(card, 1);
    }
    column->addLayout(cardRow);

    nameField_ = new QLineEdit(this);
    nameField_->setObjectName(QStringLiteral("officeName"));
    nameField_->setAccessibleName(tr("Office name"));
    column->addWidget(new OfficeDialogField(tr("Office name"), new OfficeFieldSurface(nameField_, this), this));

    folderButton_ = new SurfaceButton([](bool) { return Look{OfficeColors::desk(), OfficeColors::line()}; }, 10,
                                      this);
    auto* folderRow = insetRow(*folderButton_, QStringLiteral("folderButton"), 12);
    folderRow->addWidget(kit::symbolLabel(QStringLiteral("folderSymbol"), folderButton_), 0, Qt::AlignVCenter);
    auto* folderTexts = new QVBoxLayout;
    folderTexts->setSpacing(5);
    folderTitle_ = kit::textLabel(QStringLiteral("folderTitle"), 12, QFont::Medium, lightText, folderButton_);
    folderPath_ = kit::textLabel(QStringLiteral("folderPath"), OfficeFonts::system(10), OfficeColors::muted(),
                                 folderButton_);
    folderPath_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    folderTexts->addWidget(folderTitle_);
    folderTexts->addWidget(folderPath_);
    folderRow->addLayout(folderTexts, 1);
    folderRow->addWidget(kit::symbolLabel(QStringLiteral("chevron"), folderButton_), 0, Qt::AlignVCenter);
    connect(folderButton_, &QAbstractButton::clicked, this, &NewOfficeSheet::chooseFolder);
    folderField_ = new OfficeDialogField(tr("Project folder \u00B7 optional"), folderButton_, this);
    column->addWidget(folderField_);

    noticeRow_ = new Surface(this);
    auto* noticeLayout = insetRow(*noticeRow_, QStringLiteral("connectionNotice"), 10);
    noticeLayout->addWidget(kit::symbolLabel(QStringLiteral("link"), noticeRow_), 0, Qt::AlignTop);
    noticeText_ = kit::textLabel(QStringLiteral("noticeText"), OfficeFonts::system(12), OfficeColors::muted(),
                                 noticeRow_);
    noticeText_->setWordWrap(true);
    noticeLayout->addWidget(noticeText_, 1);
    column->addWidget(noticeRow_);

    auto* divider = new Divider(this);
    divider->setObjectName(QStringLiteral("divider"));
    column->addWidget(divider);

    createButton_ = new OfficePrimaryButton(tr("Create office"), this);
    createButton_->setObjectName(QStringLiteral("createOffice"));
    createButton_->setSymbol(QStringLiteral("arrow.right"));
    cancelButton_ = OfficeSheetFrame::addButtons(*this, *column, *createButton_, false);

    connect(createButton_, &QAbstractButton::clicked, this, &NewOfficeSheet::create);
    connect(nameField_, &QLineEdit::textChanged, this, [this](const QString& text) {
        name_ = text;
        refresh();
    });

    refresh();
    fitHeight();
}

QAbstractButton* NewOfficeSheet::card(const QString& driver) const
{
    for (QAbstractButton* card : cards_) {
        if (card->objectName() == driver)
            return card;
    }
    return nullptr;
}

QString NewOfficeSheet::shownNotice() const
{
    return noticeRow_->isHidden() ? QString() : noticeText_->text();
}

void NewOfficeSheet::chooseDriver(const QString& driver)
{
    // The typed name and the chosen folder stay, so that switching back shows the folder again.
    driver_ = driver;
    refresh();
}

void NewOfficeSheet::chooseFolder()
{
    if (std::optional<QString> chosen = chooseFolder_()) {
        folder_ = std::move(chosen);
        refresh();
    }
}

bool NewOfficeSheet::canCreate() const
{
    return !text::isBlank(name_);
}

void NewOfficeSheet::create()
{
    if (!canCreate())
        return;
    // A folder chosen before switching to a remote kind is not the remote office's.
    save_(text::trimmed(name_), driver_, driver_ == Office::localDriver ? folder_ : std::nullopt);
    accept();
}

void NewOfficeSheet::refresh()
{
    const bool isLocal = driver_ == Office::localDriver;
    for (QAbstractButton* card : cards_) {
        const bool selected = card->objectName() == driver_;
        card->setChecked(selected);
        const QColor tint = selected ? OfficeColors::mint() : OfficeColors::muted();
        auto* symbol = card->findChild<QLabel*>(QStringLiteral("symbol"));
        showSymbol(*symbol, symbol->property("symbol").toString(), tint, 20);
        showSymbol(*card->findChild<QLabel*>(QStringLiteral("check")),
                   selected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"), tint, 14);
        OfficeColors::setTextColour(card->findChild<QLabel*>(QStringLiteral("detail")), OfficeColors::muted());
        card->update();
    }
    nameField_->setPlaceholderText(namePlaceholder(driver_));

    showSymbol(*folderButton_->findChild<QLabel*>(QStringLiteral("folderSymbol")), QStringLiteral("folder"),
               OfficeColors::mint(), 18);
    showSymbol(*folderButton_->findChild<QLabel*>(QStringLiteral("chevron")), QStringLiteral("chevron.right"),
               OfficeColors::muted(), 10);
    folderTitle_->setText(folder_ ? QFileInfo(*folder_).fileName() : tr("Choose a folder"));
    // The path's room: the sheet's column less the button's inset, symbol, chevron and gaps.
    const int pathWidth = sheetWidth - 2 * margin - 2 * 16 - 2 * 12 - 2 * 22;
    folderPath_->setText(folder_ ? twoLines(*folder_, folderPath_->fontMetrics(), pathWidth)
                                 : tr("Without a selection, this office gets its own workspace folder."));
    showSymbol(*noticeRow_->findChild<QLabel*>(QStringLiteral("link")), QStringLiteral("link"), OfficeColors::mint(),
               12);
    noticeText_->setText(notice(driver_));
    OfficeColors::setTextColour(folderPath_, OfficeColors::muted());
    OfficeColors::setTextColour(noticeText_, OfficeColors::muted());

    const bool rowsChange = folderField_->isHidden() == isLocal || noticeRow_->isHidden() != isLocal;
    folderField_->setVisible(isLocal);
    noticeRow_->setVisible(!isLocal);
    if (rowsChange)
        fitHeight();
    createButton_->setText(isLocal ? tr("Create office") : tr("Continue to connection"));
    kit::setEnabledOr(createButton_, canCreate() ? QString() : tr("Give the office a name first."));
}

void NewOfficeSheet::fitHeight()
{
    OfficeSheetFrame::fitHeight(*this, sheetWidth);
}

} // namespace lnh
