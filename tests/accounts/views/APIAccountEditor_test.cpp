#include "accounts/views/APIAccountEditor.h"

#include "accounts/APIModelList.h"
#include "engines-acp-api/APIEngine.h"
#include "engines-acp-api/APIKeySecret.h"
#include "engines/EngineRegistry.h"
#include "platform/InMemoryKeychain.h"
#include "store/StoreFixture.h"
#include "support/EventLoop.h"
#include "support/Tasks.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeSelect.h"

#include <QAbstractButton>
#include <QCoro/QCoroTimer>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace Qt::StringLiterals;

namespace lnh::api_account_editor_test {
namespace {

// The provider's model list as the test plays it: held until the test answers.
struct PendingReply {
    std::optional<APIHTTPExchange> reply;
    QList<APIHTTPRequest> requests;
};

using test::modelsReply;

class APIAccountEditorTest : public test::StoreTest {
protected:
    APIAccountEditorTest()
    {
        Keychain::setShared(keychain);
        engines::registerAPIEngine();
    }
    ~APIAccountEditorTest() override
    {
        pending->reply = APIHTTPExchange{}; // lets a held request end
        EngineRegistry::setFactory(EngineRegistry::Kind::api, {});
        Keychain::setShared(nullptr);
    }

    ModelAPIClient client()
    {
        ModelAPIClient client;
        client.send = [pending = pending](APIHTTPRequest request, CancellationToken) -> QCoro::Task<APIHTTPExchange> {
            pending->requests.append(request);
            while (!pending->reply)
                co_await QCoro::sleepFor(std::chrono::milliseconds(2));
            APIHTTPExchange exchange = *pending->reply;
            exchange.response.url = request.url;
            co_return exchange;
        };
        return client;
    }
    void answer(int status, const QByteArray& body) { pending->reply = APIHTTPExchange{body, {{}, status}}; }

    std::unique_ptr<APIAccountEditor> editor(std::optional<AccountProfile> existing = std::nullopt)
    {
        auto sheet = std::make_unique<APIAccountEditor>(*store, std::move(existing), client());
        sheet->setLinkOpener([this](const QUrl& url) { opened.append(url); });
        sheet->open();
        return sheet;
    }
    void fill(APIAccountEditor& sheet, const QString& name, const QString& key)
    {
        sheet.nameField()->setText(name);
        sheet.keyField()->setText(key);
    }
    bool issueShows(const APIAccountEditor& sheet) const
    {
        const auto* text = sheet.findChild<QLabel*>(u"issueText"_s);
        return text && text->isVisibleTo(const_cast<APIAccountEditor*>(&sheet));
    }
    void pickProvider(APIAccountEditor& sheet, const QString& title)
    {
        OfficeSelect* select = sheet.providerSelect();
        const int row = select->findText(title);
        ASSERT_GE(row, 0) << title.toStdString();
        select->setCurrentIndex(row);
        Q_EMIT select->activated(row);
    }
    QList<AccountProfile> apiProfiles() const
    {
        QList<AccountProfile> found;
        for (const AccountProfile& profile : store->state().accounts.value_or(QList<AccountProfile>()))
            if (profile.provider.startsWith(u"api-"_s))
                found.append(profile);
        return found;
    }

    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    std::shared_ptr<PendingReply> pending = std::make_shared<PendingReply>();
    QList<QUrl> opened;
};

TEST_F(APIAccountEditorTest, ANewSheetNamesTheAccountAfterEachProviderChosen)
{
    auto sheet = editor();
    EXPECT_EQ(sheet->windowTitle(), u"Connect an API account"_s);
    EXPECT_EQ(sheet->provider(), APIProvider::openai);
    EXPECT_EQ(sheet->nameField()->text(), u"OpenAI API"_s);
    EXPECT_EQ(sheet->keyField()->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(sheet->providerSelect()->isEnabled());
    QStringList titles;
    for (int row = 0; row < sheet->providerSelect()->count(); ++row)
        titles.append(sheet->providerSelect()->itemText(row));
    EXPECT_EQ(titles, (QStringList{u"OpenAI"_s, u"Anthropic"_s, u"Gemini"_s, u"Grok \u00B7 xAI"_s}));

    const struct {
        QString choice;
        APIProvider provider;
        QString name;
        QString link;
    } steps[] = {
        {u"Gemini"_s, APIProvider::gemini, u"Gemini API"_s, u"Open Gemini API console \u2197"_s},
        {u"Grok \u00B7 xAI"_s, APIProvider::xai, u"Grok \u00B7 xAI API"_s, u"Open Grok \u00B7 xAI API console \u2197"_s},
        {u"Anthropic"_s, APIProvider::anthropic, u"Anthropic API"_s, u"Open Anthropic API console \u2197"_s},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.choice.toStdString());
        sheet->nameField()->setText(u"Typed by the owner"_s);
        pickProvider(*sheet, step.choice);
        EXPECT_EQ(sheet->provider(), step.provider);
        EXPECT_EQ(sheet->nameField()->text(), step.name) << "a typed name gives way to the provider's";
        EXPECT_EQ(sheet->consoleLink()->text(), step.link);
        sheet->consoleLink()->click();
        ASSERT_FALSE(opened.isEmpty());
        EXPECT_EQ(opened.last(), keyPageURL(step.provider));
        EXPECT_EQ(opened.last().scheme(), u"https"_s);
    }
}

TEST_F(APIAccountEditorTest, ASheetForAStoredAccountKeepsItsProviderAndName)
{
    const struct {
        const char* name;
        QString family;
        APIProvider provider;
    } cases[] = {
        {"a stored Anthropic account", u"api-anthropic"_s, APIProvider::anthropic},
        {"a family naming no provider", u"api-other"_s, APIProvider::openai},
        {"no api- prefix", u"gemini"_s, APIProvider::openai},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto sheet = editor(AccountProfile{u"acct"_s, c.family, u"Team key"_s, std::nullopt, u"cred"_s});
        EXPECT_EQ(sheet->windowTitle(), u"Replace this API key"_s);
        EXPECT_EQ(sheet->provider(), c.provider);
        EXPECT_EQ(sheet->nameField()->text(), u"Team key"_s);
        EXPECT_FALSE(sheet->providerSelect()->isEnabled());
    }
}

TEST_F(APIAccountEditorTest, CheckAndConnectNeedsANameAndAKeyBeyondWhiteSpace)
{
    auto sheet = editor();
    const struct {
        const char* name;
        QString accountName;
        QString key;
        bool enabled;
    } cases[] = {
        {"both given", u"Work"_s, u"sk-1"_s, true},
        {"a key of spaces", u"Work"_s, u"   \n"_s, false},
        {"a name of spaces", u" \t "_s, u"sk-1"_s, false},
        {"a space inside the key passes here", u"Work"_s, u"sk 1"_s, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fill(*sheet, c.accountName, c.key);
        EXPECT_EQ(sheet->connectButton()->isEnabled(), c.enabled);
        EXPECT_EQ(sheet->canConnect(), c.enabled);
    }
}

TEST_F(APIAccountEditorTest, CancelForgetsTheKeyAndCloses)
{
    auto sheet = editor();
    fill(*sheet, u"Work"_s, u"sk-secret"_s);
    sheet->cancelButton()->click();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_TRUE(sheet->keyField()->text().isEmpty());
    sheet->keyField()->undo();
    EXPECT_TRUE(sheet->keyField()->text().isEmpty()) << "the key cannot be brought back";
    EXPECT_TRUE(pending->requests.isEmpty());
    EXPECT_TRUE(apiProfiles().isEmpty());
}

TEST_F(APIAccountEditorTest, ASuccessfulCheckStoresTheKeyOnlyInTheKeychainAndCloses)
{
    auto sheet = editor();
    fill(*sheet, u"  Work  "_s, u"sk-secret"_s);
    sheet->connectButton()->click();

    // Checking: nothing closes the sheet, the choices wait.
    ASSERT_TRUE(test::waitUntil([&] { return !pending->requests.isEmpty(); }));
    EXPECT_TRUE(sheet->busy());
    EXPECT_FALSE(sheet->cancelButton()->isEnabled());
    EXPECT_FALSE(sheet->providerSelect()->isEnabled());
    EXPECT_FALSE(sheet->connectButton()->isEnabled());
    EXPECT_TRUE(sheet->findChild<QLabel*>(u"checkingText"_s)->isVisibleTo(sheet.get()));
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    sheet->reject();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(pending->requests.first().header("Authorization"), QByteArray("Bearer sk-secret"));

    answer(200, modelsReply({u"gpt-4o"_s}));
    ASSERT_TRUE(test::waitUntil([&] { return !sheet->busy(); }));
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    EXPECT_TRUE(sheet->keyField()->text().isEmpty());

    const QList<AccountProfile> profiles = apiProfiles();
    ASSERT_EQ(profiles.size(), 1);
    EXPECT_EQ(profiles.first().name, u"Work"_s);
    ASSERT_TRUE(profiles.first().credentialID);
    const auto stored = test::finish(keychain->read(APIKeySecret::service, *profiles.first().credentialID));
    ASSERT_TRUE(stored.value && *stored.value);
    EXPECT_EQ(**stored.value, std::optional<QString>(u"sk-secret"_s));
}

TEST_F(APIAccountEditorTest, AFailureKeepsTheValuesAndShowsTheStoresTextUntilTheNextAttempt)
{
    auto sheet = editor();
    pickProvider(*sheet, u"Anthropic"_s);
    fill(*sheet, u"Work"_s, u"sk 1"_s);
    sheet->connectButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return !sheet->busy(); }));
    EXPECT_EQ(sheet->issue(), u"Enter an account name and a valid API key."_s);
    EXPECT_TRUE(issueShows(*sheet));
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->provider(), APIProvider::anthropic);
    EXPECT_EQ(sheet->nameField()->text(), u"Work"_s);
    EXPECT_EQ(sheet->keyField()->text(), u"sk 1"_s);

    // The provider answers with no chat model: the next attempt clears the line at once.
    sheet->keyField()->setText(u"sk-2"_s);
    sheet->connectButton()->click();
    EXPECT_FALSE(sheet->issue());
    EXPECT_FALSE(issueShows(*sheet));
    answer(200, QByteArray(R"({"data":[]})"));
    ASSERT_TRUE(test::waitUntil([&] { return !sheet->busy(); }));
    EXPECT_EQ(sheet->issue(), u"This API key returned no supported chat models. Check its model permissions."_s);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(apiProfiles().isEmpty());
}

} // namespace
} // namespace lnh::api_account_editor_test
