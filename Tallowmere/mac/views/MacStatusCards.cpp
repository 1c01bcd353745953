#include "mac/views/MacStatusCards.h"

#include "mac/MacAutomationTools.h"

#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/Rules.h"
#include "viewblocks/kit/SettingCard.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/SymbolViews.h"
#include "viewblocks/kit/TextLabel.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

constexpr MacSystemPermission listedKinds[] = {MacSystemPermission::accessibility, MacSystemPermission::screenRecording,
                                             MacSystemPermission::automation, MacSystemPermission::fullDiskAccess};

SpacedLabel* mutedParagraph(const QString& name, const QString& text, QWidget* parent)
{
    auto* label = new SpacedLabel(OfficeFonts::system(11), OfficeColors::muted(), 3, parent);
    label->setObjectName(name);
    label->setText(text);
    return label;
}

} // namespace

MacComputerStatus MacComputerStatus::of(const macSystemPermission::Desktop& desktop, const std::optional<QString>& helper)
{
    MacComputerStatus status;
    status.tool = [helper] { return helper; };
    status.showsToolPath = desktop.program.kind != platform::InstallLayout::Kind::build;
    if (desktop.program.kind == platform::InstallLayout::Kind::build)
        status.installCommand = platform::installCommand(desktop.program.folder, platform::InstallOwner::user);
    status.toolProblem = [desktop, helper] { return macSystemPermission::appControlProblem(helper, desktop); };
    status.status = [desktop](MacSystemPermission kind) { return macSystemPermission::status(kind, desktop); };
    if (helper) {
        status.input = [helper](std::function<void(std::optional<bool>)> done) {
            [](QString helper, std::function<void(std::optional<bool>)> done) -> QCoro::Task<void> {
                done(co_await macSystemPermission::helperInput(helper));
            }(*helper, std::move(done));
        };
    }
    status.openSettings = [desktop](MacSystemPermission kind) { return macSystemPermission::openSettings(kind, desktop); };
    return status;
}

MacComputerStatus MacComputerStatus::thisComputer()
{
    return of(macSystemPermission::Desktop::thisComputer(), MacAutomationTools::appControl());
}

// ---- The app control helper ----------------------------------------------------------------------

MacToolStatusCard::MacToolStatusCard(MacComputerStatus status, QWidget* parent)
    : QWidget(parent), status_(std::move(status))
{
    setObjectName(u"automationToolCard"_s);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    card_ = new SettingCard(u"App control helper"_s,
                            u"Lanternhall's own helper lets editing agents observe, capture and operate the windows of "
                            "apps you allow, with your existing agent subscription doing the reasoning. It is installed "
                            "with Lanternhall and works through the desktop's accessibility bus and the X11 display."_s,
                            this);
    outer->addWidget(card_);
    QVBoxLayout* column = card_->setColumnContent(8);
    QWidget* content = column->parentWidget();

    tool_ = status_.tool ? status_.tool() : std::nullopt;
    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    mark_ = kit::symbolLabel(u"checkmark.circle.fill"_s, OfficeColors::green(), 12, content);
    line->addWidget(mark_);
    headline_ = kit::textLabel(u"toolHeadline"_s, QString(), OfficeFonts::system(12, QFont::Medium), QColor(), content);
    line->addWidget(headline_, 1);
    column->addLayout(line);
    if (tool_ && status_.showsToolPath) {
        path_ = kit::textLabel(u"toolPath"_s, *tool_,
                               OfficeFonts::sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), 10), QColor(),
                               content, true);
        path_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(path_);
    }
    explanation_ = mutedParagraph(u"toolExplanation"_s, QString(), content);
    column->addWidget(explanation_);
    installCommand_ = kit::commandLabel(u"toolInstallCommand"_s, status_.installCommand.value_or(QString()), content);
    column->addWidget(installCommand_);
    refresh();
}

void MacToolStatusCard::refresh()
{
    const std::optional<QString> problem = status_.toolProblem ? status_.toolProblem() : std::nullopt;
    QString symbol = u"checkmark.circle.fill"_s;
    QColor colour = OfficeColors::green();
    if (!tool_) {
        symbol = u"puzzlepiece.extension"_s;
        colour = palette().color(QPalette::WindowText);
        headline_->setText(u"Not installed"_s);
    } else if (problem) {
        symbol = u"exclamationmark.triangle"_s;
        colour = OfficeColors::orange();
        headline_->setText(u"Installed, not usable here"_s);
    } else {
        headline_->setText(u"Ready"_s);
    }
    mark_->setPixmap(OfficeIcons::pixmap(symbol, colour, 12, mark_->devicePixelRatioF()));
    // A missing helper of a build is installed with a command, which stands below on a line the
    // owner can copy rather than inside the paragraph.
    const bool install = !tool_ && status_.installCommand;
    installCommand_->setVisible(install);
    QString explained = problem.value_or(
        u"Available to editing agents in computer automation mode. Lanternhall checks the accessibility bus and the "
        "display again before each use."_s);
    if (install && explained.endsWith(u'\n' + *status_.installCommand))
        explained.chop(status_.installCommand->size() + 1);
    explanation_->setText(explained);
}

QString MacToolStatusCard::headline() const
{
    return headline_->text();
}

QString MacToolStatusCard::path() const
{
    return path_ ? path_->text() : QString();
}

QString MacToolStatusCard::installCommand() const
{
    return installCommand_->isVisibleTo(this) ? installCommand_->text() : QString();
}

QString MacToolStatusCard::explanation() const
{
    return explanation_->text();
}

// ---- What app control needs ----------------------------------------------------------------------

QString MacPermissionStatusCard::title(MacSystemPermission kind)
{
    switch (kind) {
    case MacSystemPermission::accessibility:
        return u"Accessibility bus"_s;
    case MacSystemPermission::screenRecording:
        return u"Screen capture"_s;
    case MacSystemPermission::automation:
        return u"Input"_s;
    case MacSystemPermission::fullDiskAccess:
        return u"Files"_s;
    }
    return {};
}

QString MacPermissionStatusCard::description(MacSystemPermission kind)
{
    switch (kind) {
    case MacSystemPermission::accessibility:
        return u"Needed to read the controls in app windows. While it is on, every app you run can read other apps' "
               "windows, not only Lanternhall."_s;
    case MacSystemPermission::screenRecording:
        return u"Needed to capture app windows. The helper captures one window at a time on the X11 display."_s;
    case MacSystemPermission::automation:
        return u"Needed to click, type and press keys in app windows. The helper sends input through the X11 "
               "display."_s;
    case MacSystemPermission::fullDiskAccess:
        return u"Lanternhall runs as you, with no separate privacy switch. Agents are held to the office project and "
               "the folders you add above."_s;
    }
    return {};
}

MacPermissionStatusCard::MacPermissionStatusCard(MacComputerStatus status, QWidget* parent)
    : QWidget(parent), status_(std::move(status))
{
    setObjectName(u"systemPermissionCard"_s);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    card_ = new SettingCard(u"What app control needs"_s,
                            u"These parts of your desktop are read without changing anything. A setting changes only "
                            "when you click its button."_s,
                            this);
    outer->addWidget(card_);
    QVBoxLayout* column = card_->setColumnContent(0);
    QWidget* content = column->parentWidget();
    for (const MacSystemPermission kind : listedKinds) {
        auto* row = new QWidget(content);
        row->setObjectName(u"permission-"_s + rawValue(kind));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 8, 0, 8);
        line->setSpacing(16);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(5);
        texts->addWidget(kit::textLabel(u"permissionTitle"_s, title(kind), OfficeFonts::system(12, QFont::Medium),
                                        QColor(), row));
        QLabel* statusLabel = kit::textLabel(u"permissionStatus"_s, QString(), OfficeFonts::system(10),
                                             OfficeColors::muted(), row);
        statuses_.append(statusLabel);
        texts->addWidget(statusLabel);
        texts->addWidget(mutedParagraph(u"permissionDescription"_s, description(kind), row));
        SpacedLabel* advice = mutedParagraph(u"permissionAdvice"_s, QString(), row);
        OfficeColors::setTextColour(advice, OfficeColors::orange());
        advice_.append(advice);
        texts->addWidget(advice);
        line->addLayout(texts, 1);
        line->addSpacing(5);
        auto* open = new OfficeQuietButton(QString(), false, row);
        open->setObjectName(u"openSettings"_s);
        open->setAutoDefault(false);
        connect(open, &QAbstractButton::clicked, this, [this, kind] {
            if (status_.openSettings)
                status_.openSettings(kind);
            refresh();
        });
        openButtons_.append(open);
        line->addWidget(open, 0, Qt::AlignTop);
        column->addWidget(row);
        if (kind != MacSystemPermission::fullDiskAccess)
            column->addWidget(new Divider(content));
    }
    column->addSpacing(8);
    refresh_ = new OfficeQuietButton(u"Refresh status"_s, false, content);
    refresh_->setObjectName(u"refreshStatus"_s);
    refresh_->setAutoDefault(false);
    connect(refresh_, &QAbstractButton::clicked, this, &MacPermissionStatusCard::refresh);
    column->addWidget(refresh_, 0, Qt::AlignLeft);

    // States changed elsewhere on the desktop show on return to the application.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            refresh();
    });
    refresh();
}

void MacPermissionStatusCard::showStatus(int index, const QString& text)
{
    const MacSystemPermission kind = listedKinds[index];
    statuses_[index]->setText(text);
    OfficeColors::setTextColour(statuses_[index], kind != MacSystemPermission::fullDiskAccess
                                                          && macSystemPermission::ready(kind, text)
                                                      ? OfficeColors::green()
                                                      : OfficeColors::muted());
    const std::optional<QString> action = macSystemPermission::action(kind, text);
    openButtons_[index]->setText(action.value_or(QString()));
    openButtons_[index]->setVisible(action.has_value());
    const QString advice = action ? QString() : macSystemPermission::advice(kind, text);
    advice_[index]->setText(advice);
    advice_[index]->setVisible(!advice.isEmpty());
}

void MacPermissionStatusCard::refresh()
{
    const int generation = ++generation_;
    int inputRow = -1;
    for (int i = 0; i < statuses_.size(); ++i) {
        const MacSystemPermission kind = listedKinds[i];
        const QString text = status_.status ? status_.status(kind) : QString();
        showStatus(i, text);
        if (macSystemPermission::awaitsHelper(kind, text))
            inputRow = i;
    }
    // Only the helper can tell whether the display takes input.
    if (inputRow >= 0) {
        if (!status_.input) {
            showStatus(inputRow, macSystemPermission::inputStatus(std::nullopt));
        } else {
            QPointer<MacPermissionStatusCard> self = this;
            status_.input([self, generation, inputRow](std::optional<bool> available) {
                // A later read has asked again; its answer is the one to show.
                if (self && self->generation_ == generation)
                    self->showStatus(inputRow, macSystemPermission::inputStatus(available));
            });
        }
    }
    Q_EMIT refreshed();
}

QString MacPermissionStatusCard::statusText(MacSystemPermission kind) const
{
    for (int i = 0; i < statuses_.size(); ++i) {
        if (listedKinds[i] == kind)
            return statuses_[i]->text();
    }
    return {};
}

QString MacPermissionStatusCard::adviceText(MacSystemPermission kind) const
{
    for (int i = 0; i < advice_.size(); ++i) {
        if (listedKinds[i] == kind)
            return advice_[i]->isVisibleTo(this) ? advice_[i]->text() : QString();
    }
    return {};
}

OfficeQuietButton* MacPermissionStatusCard::openButton(MacSystemPermission kind) const
{
    for (int i = 0; i < openButtons_.size(); ++i) {
        if (listedKinds[i] == kind)
            return openButtons_[i];
    }
    return nullptr;
}

} // namespace lnh
