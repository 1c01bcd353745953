#pragma once

// The sections of an extension's detail that show its state and its setup: the approval, the
// research setup of the hosted preset, the connection and status with the enable switch and the
// browser sign-in, and the credentials. Each reads the detail's shared state on refresh() and
// hides itself when it has nothing to show.

#include "extensions/FirecrawlSetup.h"

#include <QColor>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <utility>

class QCheckBox;
class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace lnh {

class ExtensionDetailState;
class ExtensionMessage;
class ExtensionSecretInput;
class OfficePrimaryButton;
class OfficeQuietButton;
class SpacedLabel;
class SignInPageAddress;

namespace extensionDetail {

// A rounded box on a faint fill of `colour` with a border of it.
class TintedBox : public QWidget {
    Q_OBJECT

public:
    TintedBox(const QColor& colour, qreal fill, qreal border, qreal radius, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor colour_;
    qreal fill_;
    qreal border_;
    qreal radius_;
};

// A column of labelled values, made again only when they change, so that a refresh keeps a
// selection in them.
class FactColumn : public QWidget {
    Q_OBJECT

public:
    using Facts = QList<std::pair<QString, QString>>;

    explicit FactColumn(int spacing, QWidget* parent = nullptr);
    void setFacts(const Facts& facts);
    const Facts& facts() const { return facts_; }

private:
    QVBoxLayout* column_;
    Facts facts_;
};

class ApprovalSection : public TintedBox {
    Q_OBJECT

public:
    explicit ApprovalSection(ExtensionDetailState& state, QWidget* parent = nullptr);
    void refresh();

private:
    ExtensionDetailState& state_;
    SpacedLabel* request_;
    FactColumn* facts_;
    QLabel* mutations_;
    SpacedLabel* waiting_;
    QWidget* buttons_;
};

class ResearchSetupSection : public TintedBox {
    Q_OBJECT

public:
    explicit ResearchSetupSection(ExtensionDetailState& state, QWidget* parent = nullptr);
    void refresh();
    // The tools it offers to allow now.
    const QStringList& pending() const { return pending_; }

private:
    ExtensionDetailState& state_;
    FirecrawlSetup preset_;
    QStringList pending_;
    QVBoxLayout* tools_;
    OfficePrimaryButton* enable_;
    SpacedLabel* note_;
};

// "Connection and status": the enable switch, the facts, the last check and the sign-in block.
class ConfigurationSection : public QWidget {
    Q_OBJECT

public:
    explicit ConfigurationSection(ExtensionDetailState& state, QWidget* parent = nullptr);
    void refresh();

private:
    ExtensionDetailState& state_;
    QCheckBox* enabled_;
    FactColumn* facts_;
    ExtensionMessage* checkMessage_;
    QWidget* signIn_;
    QLabel* signInSymbol_;
    QLabel* signInStatus_;
    QProgressBar* signInProgress_;
    QLabel* signInNote_;
    SignInPageAddress* signInPage_;
    OfficePrimaryButton* signInPrimary_;
    OfficeQuietButton* signInQuiet_;
};

// One secure entry per credential name; an entry stays, with whatever the owner is typing, while
// its name does.
class CredentialsSection : public QWidget {
    Q_OBJECT

public:
    explicit CredentialsSection(ExtensionDetailState& state, QWidget* parent = nullptr);
    void refresh();
    // The names shown, in order.
    QStringList names() const { return names_; }

private:
    ExtensionDetailState& state_;
    QVBoxLayout* inputs_;
    QStringList names_;
    QMap<QString, ExtensionSecretInput*> shown_; // by name
};

} // namespace extensionDetail

} // namespace lnh
