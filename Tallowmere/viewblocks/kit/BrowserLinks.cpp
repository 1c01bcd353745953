#include "viewblocks/kit/BrowserLinks.h"

#include "platform/LinkOpener.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeFieldSurface.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/TextLabel.h"
#include "viewblocks/kit/WindowWarning.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

QString addressLine(SignInPageAddress::Retry retry, SignInPageAddress::Reach reach, bool refused, bool withAddress)
{
    const bool retried = retry == SignInPageAddress::Retry::offered;
    const QString where = reach == SignInPageAddress::Reach::anyBrowser
        ? u"in any browser, on this computer or another device"_s
        : u"in a browser on this computer"_s;
    if (!refused)
        return u"If no browser opened the sign-in page, open this address %1."_s.arg(where);
    const QString opening = u"The sign-in page could not be opened in a browser. "_s;
    if (!withAddress)
        return opening
            + (retried ? u"Try again once a browser can be opened on this computer."_s
                       : u"Sign in again once a browser can be opened on this computer."_s);
    return opening + u"To go on, open this address %1%2."_s.arg(where, retried ? u", or try again"_s : QString());
}

} // namespace

QCoro::Task<bool> tryOpenInBrowser(QUrl url, QPointer<QWidget> near)
{
    const bool hadWidget = near;
    const platform::LinkOpening opening = co_await platform::tryOpenLink(url);
    if (opening.opened())
        co_return true;
    // A view that went meanwhile takes its message with it.
    if (!hadWidget || near)
        showWindowWarning(near, u"linkNotOpened"_s, u"The page could not be opened"_s,
                          u"No browser could be opened for this page."_s,
                          u"Its address is %1."_s.arg(url.toDisplayString()));
    co_return false;
}

void openInBrowser(const QUrl& url, QWidget* near)
{
    // Nobody waits: the task ends by itself.
    tryOpenInBrowser(url, near);
}

QString kit::linkMarkup(const QString& text, const QUrl& url, const QColor& colour)
{
    return u"<a href=\"%1\" style=\"color: %2; text-decoration: none;\">%3</a>"_s.arg(
        url.toString(QUrl::FullyEncoded).toHtmlEscaped(), colour.name(), text.toHtmlEscaped());
}

QLabel* kit::linkLabel(const QString& name, const QFont& font, QWidget* parent, std::function<void(const QUrl&)> open)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setFont(font);
    label->setTextFormat(Qt::RichText);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    label->setCursor(Qt::PointingHandCursor);
    QObject::connect(label, &QLabel::linkActivated, label, [label, open = std::move(open)](const QString& link) {
        if (open)
            open(QUrl(link));
        else
            openInBrowser(QUrl(link), label);
    });
    return label;
}

SignInPageAddress::SignInPageAddress(Retry retry, Reach reach, const QFont& font, const QColor& colour, QWidget* parent)
    : QWidget(parent), retry_(retry), reach_(reach)
{
    setObjectName(u"signInPage"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    note_ = kit::textLabel(u"signInPageNote"_s, QString(), font, colour, this, true);
    column->addWidget(note_);

    addressRow_ = new QWidget(this);
    addressRow_->setObjectName(u"addressRow"_s);
    auto* line = new QHBoxLayout(addressRow_);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    field_ = new QLineEdit;
    field_->setObjectName(u"signInAddress"_s);
    field_->setReadOnly(true);
    field_->setAccessibleName(u"Sign-in address"_s);
    field_->setFont(OfficeFonts::system(11));
    line->addWidget(new OfficeFieldSurface(field_, addressRow_), 1);
    copy_ = new OfficeQuietButton(u"Copy address"_s, true, addressRow_);
    copy_->setObjectName(u"copySignInAddress"_s);
    copy_->setAutoDefault(false);
    line->addWidget(copy_, 0, Qt::AlignVCenter);
    column->addWidget(addressRow_);
    connect(copy_, &QPushButton::clicked, this, [this] { QGuiApplication::clipboard()->setText(field_->text()); });
    setPage(QUrl(), false);
}

void SignInPageAddress::setPage(const QUrl& address, bool refused)
{
    refused_ = refused;
    field_->setText(address.toString(QUrl::FullyEncoded));
    // A long address reads from its start, where its host is.
    field_->setCursorPosition(0);
    addressRow_->setVisible(!address.isEmpty());
    showLine();
}

void SignInPageAddress::setReach(Reach reach)
{
    reach_ = reach;
    showLine();
}

void SignInPageAddress::showLine()
{
    note_->setText(addressLine(retry_, reach_, refused_, !field_->text().isEmpty()));
}

} // namespace lnh
