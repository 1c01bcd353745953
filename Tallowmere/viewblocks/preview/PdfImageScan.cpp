#include "viewblocks/preview/PdfImageScan.h"

#include <QByteArrayView>
#include <QHash>
#include <QSet>

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace lnh {

// The scan's own pieces; a named namespace, since the scan's objects hold them.
namespace pdfscan {

// What the scan decompresses of the object streams of a file, together.
constexpr qsizetype packedBytes = 32 * 1024 * 1024;
// What the scan of one page reads of content streams, decompressed or not, together.
constexpr qsizetype contentBytes = 32 * 1024 * 1024;
// The forms, patterns, glyphs and appearances the scan of one page reads at most.
constexpr int contentStreams = 4096;
// How deep forms may draw forms; the renderer gives up at a similar depth.
constexpr int formDepth = 32;
// The values the scan of one page reads, in its objects and content together.
constexpr qint64 pageValues = 16'000'000;
// How deep arrays and dictionaries nest in one value, and the values one value holds at most.
constexpr int valueDepth = 64;
constexpr int valuesPerRead = 200'000;
// A pass of the scan examines each byte it is given a few times at most; this many times them, and
// a little more, is what input made to waste the scan's time is allowed before the scan gives up.
constexpr qint64 examinedPerByte = 16;
constexpr qint64 examinedAtLeast = 1 << 20;
// How often a pass asks its stop, in bytes examined.
constexpr qint64 stopEvery = 64 * 1024;
// What one pass keeps of the objects it has read, in values, so as not to read them again.
constexpr qint64 keptValues = 500'000;
// How far after the length a stream gives its "endstream" is looked for.
constexpr qsizetype endstreamReach = 256;
// A dictionary of more keys than this finds a key through an index.
constexpr size_t indexedKeys = 16;

bool isSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

bool isDelimiter(char c)
{
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/'
           || c == '%';
}

bool isRegular(char c)
{
    return !isSpace(c) && !isDelimiter(c);
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Whether `word` stands at `at` in `bytes` as a token of its own.
bool wordAt(QByteArrayView bytes, qsizetype at, QByteArrayView word)
{
    return at >= 0 && at + word.size() <= bytes.size() && bytes.sliced(at, word.size()) == word
           && (at == 0 || !isRegular(bytes[at - 1]))
           && (at + word.size() == bytes.size() || !isRegular(bytes[at + word.size()]));
}

// One value of PDF syntax; a dictionary keeps its keys in order beside their values. Strings are
// only stepped over: the scan reads no text.
struct Value {
    enum class Kind : quint8 { Missing, Null, Boolean, Number, Name, String, Array, Dictionary, Reference, Keyword };
    Kind kind = Kind::Missing;
    // A number's value; a reference's object number.
    double number = 0;
    // A name, without its slash and with its escapes decoded; a keyword (an operator in content).
    QByteArray text;
    // An array's values; a dictionary's values, one per key.
    std::vector<Value> items;
    std::vector<QByteArray> keys;
    // Where each key of a large dictionary stands, the first of equal ones.
    std::shared_ptr<const QHash<QByteArray, size_t>> index;

    bool isName(QByteArrayView name) const { return kind == Kind::Name && text == name; }
    bool isKeyword(QByteArrayView word) const { return kind == Kind::Keyword && text == word; }
    // The value of a dictionary's `key`; a missing value for none, and for no dictionary.
    const Value& operator[](QByteArrayView key) const;
    // The same, counting the keys it compares in `compared`.
    const Value& find(QByteArrayView key, qint64& compared) const;
};

const Value missing;

const Value& Value::operator[](QByteArrayView key) const
{
    qint64 compared = 0;
    return find(key, compared);
}

const Value& Value::find(QByteArrayView key, qint64& compared) const
{
    if (kind == Kind::Dictionary && index) {
        ++compared;
        const auto found = index->constFind(QByteArray::fromRawData(key.data(), key.size()));
        return found == index->cend() ? missing : items[*found];
    }
    if (kind == Kind::Dictionary) {
        for (size_t i = 0; i < keys.size(); ++i) {
            ++compared;
            if (keys[i] == key)
                return items[i];
        }
    }
    return missing;
}

// Where an object's value was read: the object stream unpacked (-1 for the file), and the offset.
using Place = std::pair<int, qsizetype>;

// One pass of the scan: the reading of the file when it is opened, or the scan of one page. Its
// work, a byte examined or a key compared at a time, counts against a bound that grows with the
// bytes the pass is given to read; the scan reads each of them a few times at most, so input
// that would hold it longer was made to, and the pass gives up. It asks its stop on the way, and
// keeps the objects it has read, so that an object named many times is read once.
class Pass {
public:
    Pass(const PdfImageScan::Stop& stop, qint64 values) : stop_(stop), values_(values) { ask(); }

    // `bytes` more bytes given to the pass to read.
    void allow(qint64 bytes) { bound_ += examinedPerByte * bytes; }

    // Counts `steps` of work; false once the pass is over. The stop and the bound are looked at
    // every so often, not at every step: the reader counts every token.
    bool charge(qint64 steps)
    {
        examined_ += steps;
        if (examined_ >= nextAsk_)
            ask();
        return !over_;
    }
    // Counts one more value read; false once the values allowed are spent, which ends the
    // reading as if the bytes did and leaves the pass going.
    bool value() { return --values_ >= 0; }

    // Whether the pass gave up: its stop said so, or its bound is spent.
    bool over() const { return over_; }
    bool stopped() const { return stopped_; }
    qint64 examined() const { return examined_; }

    std::shared_ptr<const Value> kept(const Place& place) const { return kept_.value(place); }
    // Keeps the value read at `place`, which holds `values` values, while there is room for it.
    void keep(const Place& place, std::shared_ptr<const Value> value, qint64 values)
    {
        if (keptValues_ + values > keptValues)
            return;
        keptValues_ += values;
        kept_.insert(place, std::move(value));
    }
    void forget()
    {
        kept_.clear();
        keptValues_ = 0;
    }

private:
    void ask()
    {
        nextAsk_ = examined_ + stopEvery;
        if (over_)
            return;
        stopped_ = stop_ && stop_();
        over_ = stopped_ || examined_ > bound_;
    }

    const PdfImageScan::Stop& stop_;
    qint64 values_;
    qint64 bound_ = examinedAtLeast;
    qint64 examined_ = 0;
    qint64 nextAsk_ = 0;
    bool stopped_ = false;
    bool over_ = false;
    QHash<Place, std::shared_ptr<const Value>> kept_;
    qint64 keptValues_ = 0;
};

// Reads values one after another from PDF bytes: objects, or the operands and operators of
// content. The bytes it passes count against its pass as it reaches them; those it reads again
// after looking a token ahead, only a token or two, are not counted twice. Once the pass is over
// or its values are spent, or one value holds too much, the reader ends as if the bytes did.
class Reader {
public:
    Reader(QByteArrayView bytes, qsizetype at, Pass& pass)
        : bytes_(bytes), at_(std::clamp<qsizetype>(at, 0, bytes.size())), reached_(at_), pass_(pass)
    {
    }

    qsizetype at() const { return at_; }
    void moveTo(qsizetype at) { at_ = std::min(at, bytes_.size()); }
    QByteArrayView bytes() const { return bytes_; }

    // The next value; a missing one at the end.
    Value read()
    {
        values_ = 0;
        Value read = value(0);
        pass_.charge(advanced());
        return read;
    }
    // The values the last read gave: its own and those it holds.
    int valuesRead() const { return values_; }

    // Past white-space and comments.
    void skipSpace()
    {
        skip();
        pass_.charge(advanced());
    }

private:
    void skip()
    {
        while (at_ < bytes_.size()) {
            if (isSpace(bytes_[at_])) {
                ++at_;
            } else if (bytes_[at_] == '%') {
                while (at_ < bytes_.size() && bytes_[at_] != '\n' && bytes_[at_] != '\r')
                    ++at_;
            } else {
                break;
            }
        }
    }

    // The bytes passed since this was last asked.
    qint64 advanced()
    {
        const qsizetype passed = std::max<qsizetype>(0, at_ - reached_);
        reached_ = std::max(reached_, at_);
        return passed;
    }

    Value end()
    {
        at_ = bytes_.size();
        return {};
    }

    QByteArrayView token()
    {
        const qsizetype start = at_;
        while (at_ < bytes_.size() && isRegular(bytes_[at_]))
            ++at_;
        return bytes_.sliced(start, at_ - start);
    }

    Value value(int depth)
    {
        skip();
        if (!pass_.charge(advanced() + 1) || at_ >= bytes_.size() || depth > valueDepth || ++values_ > valuesPerRead
            || !pass_.value())
            return end();
        const char c = bytes_[at_];
        if (c == '/') {
            ++at_;
            return {Value::Kind::Name, 0, name(token())};
        }
        if (c == '(') {
            skipString();
            return {Value::Kind::String};
        }
        if (c == '<' && at_ + 1 < bytes_.size() && bytes_[at_ + 1] == '<') {
            at_ += 2;
            return dictionary(depth);
        }
        if (c == '<') {
            const qsizetype close = bytes_.indexOf('>', at_);
            at_ = close < 0 ? bytes_.size() : close + 1;
            return {Value::Kind::String};
        }
        if (c == '[') {
            ++at_;
            return array(depth);
        }
        if (!isRegular(c)) {
            // A closing bracket out of place, or braces: a keyword of one character.
            ++at_;
            return {Value::Kind::Keyword, 0, QByteArray(1, c)};
        }
        const QByteArrayView word = token();
        if (word.size() <= 15 && std::ranges::all_of(word, isDigit)) {
            // Most numbers are whole, and content holds millions of them.
            double number = 0;
            for (const char digit : word)
                number = 10 * number + (digit - '0');
            return reference(number);
        }
        if (isDigit(c) || c == '-' || c == '+' || c == '.') {
            bool ok = false;
            const double number = word.toDouble(&ok);
            if (ok)
                return {Value::Kind::Number, number};
        }
        if (word == "true" || word == "false")
            return {Value::Kind::Boolean, word == "true" ? 1.0 : 0.0};
        if (word == "null")
            return {Value::Kind::Null};
        return {Value::Kind::Keyword, 0, shared(word)};
    }

    // The whole number just read, or the reference "<number> <generation> R" that it begins.
    Value reference(double number)
    {
        const qsizetype after = at_;
        skip();
        const QByteArrayView generation = token();
        skip();
        if (!generation.isEmpty() && std::ranges::all_of(generation, isDigit) && token() == "R")
            return {Value::Kind::Reference, number};
        at_ = after;
        return {Value::Kind::Number, number};
    }

    // The bytes of `word` without a copy: every value read lives no longer than the bytes it was
    // read from, and content has a great many operators.
    static QByteArray shared(QByteArrayView word) { return QByteArray::fromRawData(word.data(), word.size()); }

    static QByteArray name(QByteArrayView raw)
    {
        if (!raw.contains('#'))
            return shared(raw);
        QByteArray decoded;
        for (qsizetype i = 0; i < raw.size(); ++i) {
            const bool escape = raw[i] == '#' && i + 2 < raw.size() && std::isxdigit(uchar(raw[i + 1]))
                                && std::isxdigit(uchar(raw[i + 2]));
            if (escape) {
                decoded += char(raw.sliced(i + 1, 2).toInt(nullptr, 16));
                i += 2;
            } else {
                decoded += raw[i];
            }
        }
        return decoded;
    }

    void skipString()
    {
        int open = 0;
        while (at_ < bytes_.size()) {
            const char c = bytes_[at_++];
            if (c == '\\')
                ++at_;
            else if (c == '(')
                ++open;
            else if (c == ')' && --open == 0)
                break;
        }
        at_ = std::min(at_, bytes_.size());
    }

    Value dictionary(int depth)
    {
        Value dictionary{Value::Kind::Dictionary};
        while (true) {
            skip();
            if (at_ >= bytes_.size())
                break;
            if (bytes_[at_] == '>') {
                at_ += at_ + 1 < bytes_.size() && bytes_[at_ + 1] == '>' ? 2 : 1;
                break;
            }
            Value key = value(depth + 1);
            if (key.kind == Value::Kind::Missing)
                break;
            if (key.kind != Value::Kind::Name)
                continue;
            Value item = value(depth + 1);
            if (item.kind == Value::Kind::Missing)
                break;
            dictionary.keys.push_back(std::move(key.text));
            dictionary.items.push_back(std::move(item));
        }
        // Resources are looked up by name, in dictionaries of thousands of them.
        if (dictionary.keys.size() > indexedKeys) {
            auto index = std::make_shared<QHash<QByteArray, size_t>>();
            index->reserve(qsizetype(dictionary.keys.size()));
            // From the last, so that the first of equal keys is the one found.
            for (size_t i = dictionary.keys.size(); i-- > 0;)
                index->insert(dictionary.keys[i], i);
            pass_.charge(qint64(dictionary.keys.size()));
            dictionary.index = std::move(index);
        }
        return dictionary;
    }

    Value array(int depth)
    {
        Value array{Value::Kind::Array};
        while (true) {
            skip();
            if (at_ >= bytes_.size())
                break;
            if (bytes_[at_] == ']') {
                ++at_;
                break;
            }
            Value item = value(depth + 1);
            if (item.kind == Value::Kind::Missing)
                break;
            array.items.push_back(std::move(item));
        }
        return array;
    }

    QByteArrayView bytes_;
    qsizetype at_;
    // How far the reader has been: what it passes again after a look ahead is not counted again.
    qsizetype reached_;
    Pass& pass_;
    int values_ = 0;
};

// A value as the scan holds it: read from the file when a reference led to it (`holder` keeps it),
// or part of a value held already. A stream's bytes are in the file.
struct Object {
    std::shared_ptr<const Value> holder;
    const Value* value = &missing;
    QByteArrayView data;
    bool stream = false;
    // The object's number; none (-1) for a value held inside another.
    int number = -1;

    const Value& operator*() const { return *value; }
    const Value* operator->() const { return value; }
};

// The bytes of a FlateDecode stream, at most `budget` of them: none when there would be more, and
// then the budget is spent, so that the work of a stream too large counts too. Damaged data gives
// what came before the damage, as the renderer draws it. What comes out is given to `pass` to read.
std::optional<QByteArray> inflated(QByteArrayView data, qsizetype& budget, Pass& pass)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = uInt(std::min<qsizetype>(data.size(), std::numeric_limits<uInt>::max()));
    QByteArray out;
    qsizetype produced = 0;
    int result = Z_OK;
    while (result == Z_OK && !pass.over()) {
        if (produced == out.size()) {
            if (out.size() > budget)
                break;
            out.resize(std::min<qsizetype>(budget + 1, std::max<qsizetype>(65536, 2 * out.size())));
        }
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        stream.avail_out = uInt(out.size() - produced);
        result = inflate(&stream, Z_NO_FLUSH);
        const qsizetype before = produced;
        produced = out.size() - stream.avail_out;
        pass.allow(produced - before);
        pass.charge(produced - before);
    }
    inflateEnd(&stream);
    if (pass.over())
        return std::nullopt;
    if (produced > budget) {
        budget = 0;
        return std::nullopt;
    }
    budget -= produced;
    out.truncate(produced);
    return out;
}

// Whether "endstream" follows `at` in `bytes` after white-space and comments, close after it: it
// follows the data at once in any file, and a comment that runs on is no reason to read far.
bool endstreamFollows(QByteArrayView bytes, qsizetype at, Pass& pass)
{
    const qsizetype start = at;
    const qsizetype reach = std::min(bytes.size(), at + endstreamReach);
    while (at < reach) {
        if (isSpace(bytes[at])) {
            ++at;
        } else if (bytes[at] == '%') {
            while (at < reach && bytes[at] != '\n' && bytes[at] != '\r')
                ++at;
        } else {
            break;
        }
    }
    pass.charge(at - start);
    return at < reach && wordAt(bytes, at, "endstream");
}

// Where an object is defined: in the file, or in an object stream unpacked. The definition that
// stands later in the file wins, as an update appended to a file replaces what it changes.
struct Definition {
    qsizetype position = -1;
    int packed = -1;
    qsizetype offset = 0;
    // A stream's bytes in the file, for a stream.
    qsizetype data = -1;
    qsizetype dataEnd = -1;
    // Where the bytes of its value end: where its reading ended when the file was indexed, or
    // where the next object of its object stream begins.
    qsizetype end = -1;
};

// A page: its object, and the object whose resources it uses (its own or a parent's in the page
// tree), none (-1) for none.
struct Page {
    int number = -1;
    int resources = -1;
};

// The objects of a file: where each is defined, the object streams unpacked, and the pages.
class Index {
public:
    Index(const QByteArray& contents, int pageCount, const PdfImageScan::Stop& stop);

    const std::vector<Page>& pages() const { return pages_; }
    int pageCount() const { return pageCount_; }
    // Whether the reading of the file was given up before it was done: by its stop, or past its
    // bound; then no page is known.
    bool cutShort() const { return cutShort_; }
    bool stopped() const { return stopped_; }
    qint64 examined() const { return examined_; }
    // The bytes objects are read from: the file's and those of its object streams unpacked.
    qint64 size() const { return size_; }

    Object fetch(int number, Pass& pass) const;
    // `value` of `parent`, resolved when it is a reference.
    Object resolve(const Object& parent, const Value& value, Pass& pass) const;
    Object member(const Object& parent, QByteArrayView key, Pass& pass) const
    {
        return resolve(parent, (*parent)[key], pass);
    }
    // The bytes of a stream that is not filtered or only FlateDecode-compressed (without a
    // predictor), within `budget`; none otherwise. They are given to `pass` to read.
    std::optional<QByteArray> decoded(const Object& stream, qsizetype& budget, Pass& pass) const;

private:
    void index(Pass& pass);
    void unpack(const std::vector<int>& streams, Pass& pass);
    int catalogue(Pass& pass) const;
    void collectPages(int root, int pageCount, Pass& pass);

    QByteArray file_;
    int pageCount_ = 0;
    QHash<int, Definition> definitions_;
    std::vector<QByteArray> unpacked_;
    std::vector<Page> pages_;
    qint64 size_ = 0;
    qint64 examined_ = 0;
    bool stopped_ = false;
    bool cutShort_ = false;
};

Index::Index(const QByteArray& contents, int pageCount, const PdfImageScan::Stop& stop)
    : file_(contents), pageCount_(pageCount)
{
    Pass pass(stop, std::numeric_limits<qint64>::max());
    pass.allow(file_.size());
    index(pass);
    // Each step reads its own objects; what one kept would only crowd out those of the next.
    pass.forget();
    const int root = catalogue(pass);
    pass.forget();
    if (root > 0)
        collectPages(root, pageCount, pass);
    size_ = file_.size();
    for (const QByteArray& bytes : unpacked_)
        size_ += bytes.size();
    examined_ = pass.examined();
    stopped_ = pass.stopped();
    cutShort_ = pass.over();
    if (cutShort_)
        pages_.clear();
}

void Index::index(Pass& pass)
{
    // Every "<number> <generation> obj" in the file, read in order; a stream's bytes are stepped
    // over, so that a file embedded in one adds nothing. Each object is read from where the one
    // before it ended, so that the file is read once.
    const QByteArrayView all(file_);
    std::vector<int> packed;
    qsizetype from = 0;
    while (!pass.over()) {
        const qsizetype keyword = all.indexOf("obj", from);
        pass.charge((keyword < 0 ? all.size() : keyword + 3) - from);
        if (keyword < 0)
            break;
        from = keyword + 3;
        if (!wordAt(all, keyword, "obj"))
            continue;
        qsizetype at = keyword;
        const auto spaces = [&] {
            const qsizetype end = at;
            while (at > 0 && isSpace(all[at - 1]))
                --at;
            return at < end;
        };
        const auto digits = [&] {
            const qsizetype end = at;
            while (at > 0 && isDigit(all[at - 1]) && end - at < 10)
                --at;
            return all.sliced(at, end - at);
        };
        const bool numbered = spaces() && !digits().isEmpty() && spaces();
        pass.charge(keyword - at);
        if (!numbered)
            continue;
        bool ok = false;
        const int number = digits().toInt(&ok);
        if (!ok || number <= 0 || (at > 0 && isRegular(all[at - 1])))
            continue;

        Definition definition{at, -1, from};
        Reader reader(all, from, pass);
        const Value value = reader.read();
        definition.end = reader.at();
        reader.skipSpace();
        if (value.kind == Value::Kind::Dictionary && wordAt(all, reader.at(), "stream")) {
            qsizetype data = reader.at() + 6;
            if (all.sliced(data).startsWith("\r\n"))
                data += 2;
            else if (data < all.size() && (all[data] == '\n' || all[data] == '\r'))
                ++data;
            // The length the dictionary gives when "endstream" follows it; otherwise the bytes up
            // to "endstream", without the line end before it.
            qsizetype end = -1;
            const Value& length = value["Length"];
            if (length.kind == Value::Kind::Number && length.number >= 0 && data + length.number <= all.size()
                && endstreamFollows(all, data + qsizetype(length.number), pass))
                end = data + qsizetype(length.number);
            if (end < 0) {
                end = all.indexOf("endstream", data);
                if (end < 0)
                    end = all.size();
                pass.charge(end - data);
                if (end > data && all[end - 1] == '\n')
                    --end;
                if (end > data && all[end - 1] == '\r')
                    --end;
            }
            definition.data = data;
            definition.dataEnd = end;
            from = end;
            if (value["Type"].isName("ObjStm"))
                packed.push_back(number);
        } else {
            from = std::max(from, reader.at());
        }
        definitions_.insert(number, definition);
    }
    unpack(packed, pass);
}

void Index::unpack(const std::vector<int>& streams, Pass& pass)
{
    qsizetype budget = packedBytes;
    for (const int number : streams) {
        if (pass.over())
            return;
        const qsizetype position = definitions_.value(number).position;
        const Object stream = fetch(number, pass);
        std::optional<QByteArray> bytes = decoded(stream, budget, pass);
        if (!bytes)
            continue;
        const Value& count = (*stream)["N"];
        const Value& first = (*stream)["First"];
        if (count.kind != Value::Kind::Number || first.kind != Value::Kind::Number || first.number < 0)
            continue;
        const int slot = int(unpacked_.size());
        unpacked_.push_back(std::move(*bytes));
        const qsizetype size = unpacked_.back().size();
        // Pairs of object number and offset from `First` lead the stream.
        Reader reader(unpacked_.back(), 0, pass);
        std::vector<std::pair<int, qsizetype>> members;
        for (int i = 0; i < count.number && i < valuesPerRead; ++i) {
            const Value member = reader.read();
            const Value offset = reader.read();
            if (member.kind != Value::Kind::Number || offset.kind != Value::Kind::Number || member.number <= 0
                || member.number > std::numeric_limits<int>::max())
                break;
            members.emplace_back(int(member.number),
                                 qsizetype(std::clamp(first.number + offset.number, 0.0, double(size))));
        }
        // The objects lie one after another: each is read up to where the next begins.
        std::vector<qsizetype> starts;
        starts.reserve(members.size());
        for (const auto& member : members)
            starts.push_back(member.second);
        std::ranges::sort(starts);
        for (const auto& [member, offset] : members) {
            const auto known = definitions_.constFind(member);
            if (known != definitions_.cend() && known->position > position)
                continue;
            const auto next = std::ranges::upper_bound(starts, offset);
            definitions_.insert(member, {position, slot, offset, -1, -1, next == starts.end() ? size : *next});
        }
    }
}

int Index::catalogue(Pass& pass) const
{
    // The catalogue is named by the last trailer, or by the last cross-reference stream. A trailer
    // is the word and the dictionary after it, read no further than the next trailer: the bytes
    // after one are read once, for the last trailer before them.
    const QByteArrayView all(file_);
    int root = -1;
    qsizetype rootAt = -1;
    qsizetype limit = all.size();
    for (qsizetype searched = all.size(); searched > 0 && !pass.over();) {
        const qsizetype at = all.lastIndexOf("trailer", searched - 1);
        pass.charge(searched - std::max<qsizetype>(at, 0));
        if (at < 0)
            break;
        searched = at;
        if (!wordAt(all, at, "trailer"))
            continue;
        qsizetype open = at + 7;
        while (open < limit && isSpace(all[open]))
            ++open;
        pass.charge(open - at - 7);
        if (open + 1 >= limit || all[open] != '<' || all[open + 1] != '<')
            continue;
        Reader reader(all.first(limit), open, pass);
        const Value trailer = reader.read();
        limit = at;
        if (trailer["Root"].kind == Value::Kind::Reference) {
            root = int(trailer["Root"].number);
            rootAt = at;
            break;
        }
    }
    for (auto it = definitions_.cbegin(); it != definitions_.cend() && !pass.over(); ++it) {
        if (it->data < 0 || it->position < rootAt)
            continue;
        const Object object = fetch(it.key(), pass);
        if ((*object)["Type"].isName("XRef") && (*object)["Root"].kind == Value::Kind::Reference) {
            root = int((*object)["Root"].number);
            rootAt = it->position;
        }
    }
    return root;
}

void Index::collectPages(int root, int pageCount, Pass& pass)
{
    // The pages in the order the renderer counts them: the kids of the page tree, depth first. A
    // tree that does not give as many pages as the renderer counts gives none.
    const Object catalog = fetch(root, pass);
    const Value& top = (*catalog)["Pages"];
    if (top.kind != Value::Kind::Reference)
        return;
    QSet<int> visited;
    bool broken = false;
    const auto walk = [&](const auto& self, int number, int resources, int depth) -> void {
        const Object node = fetch(number, pass);
        if (depth > 64 || node->kind != Value::Kind::Dictionary || pass.over()) {
            broken = true;
            return;
        }
        if ((*node)["Resources"].kind != Value::Kind::Missing)
            resources = number;
        const Object kids = member(node, "Kids", pass);
        if ((*node)["Type"].isName("Page") || kids->kind != Value::Kind::Array) {
            pages_.push_back({number, resources});
            return;
        }
        for (const Value& kid : kids->items) {
            if (broken || kid.kind != Value::Kind::Reference || int(pages_.size()) > pageCount) {
                broken = true;
                return;
            }
            const int next = int(kid.number);
            if (visited.contains(next))
                continue;
            visited.insert(next);
            self(self, next, resources, depth + 1);
        }
    };
    visited.insert(int(top.number));
    walk(walk, int(top.number), -1, 0);
    if (broken || int(pages_.size()) != pageCount)
        pages_.clear();
}

Object Index::fetch(int number, Pass& pass) const
{
    // A reference to a reference is followed a few steps.
    for (int hop = 0; hop < 8; ++hop) {
        const auto found = definitions_.constFind(number);
        if (found == definitions_.cend())
            return {};
        const Place place{found->packed, found->offset};
        std::shared_ptr<const Value> value = pass.kept(place);
        if (!value) {
            const QByteArrayView bytes =
                found->packed < 0 ? QByteArrayView(file_) : QByteArrayView(unpacked_[found->packed]);
            Reader reader(bytes.first(std::clamp<qsizetype>(found->end, 0, bytes.size())), found->offset, pass);
            auto read = std::make_shared<const Value>(reader.read());
            pass.keep(place, read, reader.valuesRead());
            value = std::move(read);
        }
        if (value->kind == Value::Kind::Reference && found->data < 0) {
            number = int(value->number);
            continue;
        }
        Object object{value, value.get()};
        object.number = number;
        if (found->data >= 0) {
            object.stream = true;
            object.data = QByteArrayView(file_).sliced(found->data, found->dataEnd - found->data);
        }
        return object;
    }
    return {};
}

Object Index::resolve(const Object& parent, const Value& value, Pass& pass) const
{
    if (value.kind == Value::Kind::Reference)
        return fetch(int(value.number), pass);
    Object object;
    object.holder = parent.holder;
    object.value = &value;
    return object;
}

std::optional<QByteArray> Index::decoded(const Object& stream, qsizetype& budget, Pass& pass) const
{
    if (!stream.stream)
        return std::nullopt;
    const Object filter = member(stream, "Filter", pass);
    if (filter->kind == Value::Kind::Missing) {
        if (stream.data.size() > budget) {
            budget = 0;
            return std::nullopt;
        }
        budget -= stream.data.size();
        pass.allow(stream.data.size());
        return QByteArray::fromRawData(stream.data.data(), stream.data.size());
    }
    // A filter and its parameters may each stand alone or in an array of one.
    const auto alone = [](const Value& value) -> const Value& {
        return value.kind == Value::Kind::Array && value.items.size() == 1 ? value.items.front() : value;
    };
    if (!alone(*filter).isName("FlateDecode") && !alone(*filter).isName("Fl"))
        return std::nullopt;
    const Object parameters = member(stream, "DecodeParms", pass);
    const Value& predictor = alone(*parameters)["Predictor"];
    if (predictor.kind == Value::Kind::Number && predictor.number > 1)
        return std::nullopt;
    return inflated(stream.data, budget, pass);
}

// The scan of one page: what its content draws, followed into the streams it names, until a
// picture too large turns up or the bounds are spent.
class PageWalk {
public:
    PageWalk(const Index& objects, const PdfImageScan::Stop& stop) : objects_(objects), pass_(stop, pageValues)
    {
        pass_.allow(objects.size());
    }

    qint64 examined() const { return pass_.examined(); }

    // Yes also when the walk gave up before it was done: what it did not read may draw anything.
    bool oversized(const Page& page)
    {
        const Object object = objects_.fetch(page.number, pass_);
        Chain chain;
        if (page.resources >= 0) {
            const Object owner = page.resources == page.number ? object : objects_.fetch(page.resources, pass_);
            chain.push_back(member(owner, "Resources"));
        }
        // The content, one stream or the pieces of an array that the renderer reads as one.
        const Object contents = member(object, "Contents");
        std::optional<QByteArray> content;
        if (contents.stream) {
            content = read(contents);
        } else if (contents->kind == Value::Kind::Array) {
            content.emplace();
            for (const Value& item : contents->items) {
                const std::optional<QByteArray> piece = read(objects_.resolve(contents, item, pass_));
                if (!piece) {
                    content.reset();
                    break;
                }
                *content += *piece + '\n';
            }
        }
        if (content)
            draw(*content, chain, 0);
        else if (contents->kind != Value::Kind::Missing)
            drawEverything(chain, 0);
        // Annotations draw their appearances over the page.
        const Object annotations = member(object, "Annots");
        for (const Value& item : annotations->items) {
            if (done())
                break;
            const Object annotation = objects_.resolve(annotations, item, pass_);
            const Object appearance = member(member(annotation, "AP"), "N");
            if (appearance.stream) {
                drawStream(appearance, chain, 0);
            } else {
                for (size_t i = 0; i < appearance->items.size() && !done(); ++i)
                    drawStream(objects_.resolve(appearance, appearance->items[i], pass_), chain, 0);
            }
        }
        return found_ || pass_.over();
    }

private:
    // The resource dictionaries in force, the innermost last: a form finds a name in its own
    // resources first and then in those of what draws it.
    using Chain = std::vector<Object>;

    Object member(const Object& parent, QByteArrayView key) { return objects_.member(parent, key, pass_); }

    std::optional<QByteArray> read(const Object& stream) { return objects_.decoded(stream, bytes_, pass_); }

    // Whether there is nothing more to look for.
    bool done() const { return found_ || pass_.over(); }

    // Whether `object` is met for the first time; a value inside another always is.
    bool first(const Object& object) { return object.number < 0 || !std::exchange(seen_[object.number], true); }

    // The resource of `category` named `name`.
    Object resource(const Chain& chain, QByteArrayView category, const QByteArray& name)
    {
        for (auto level = chain.rbegin(); level != chain.rend(); ++level) {
            const Object entries = member(*level, category);
            // The keys compared count too: a page may name thousands of resources of one kind.
            qint64 compared = 0;
            const Value& entry = entries->find(name, compared);
            pass_.charge(compared);
            if (entry.kind != Value::Kind::Missing)
                return objects_.resolve(entries, entry, pass_);
        }
        return {};
    }

    static double number(const Object& object) { return object->kind == Value::Kind::Number ? object->number : 0; }

    void draw(QByteArrayView content, const Chain& chain, int depth)
    {
        Reader reader(content, 0, pass_);
        // Each resource is followed once per content; the operands before an operator are the
        // last two values read.
        QSet<QByteArray> followed;
        Value operand;
        Value before;
        while (!done()) {
            Value value = reader.read();
            if (value.kind == Value::Kind::Missing)
                break;
            if (value.kind != Value::Kind::Keyword) {
                before = std::move(operand);
                operand = std::move(value);
                continue;
            }
            const QByteArrayView op = value.text;
            // A font is named before its size; the other resources just before their operator.
            const Value& named = op == "Tf" ? before : operand;
            const bool names = op == "Do" || op == "scn" || op == "SCN" || op == "Tf" || op == "gs";
            if (op == "BI") {
                inlineImage(reader);
            } else if (names && named.kind == Value::Kind::Name) {
                const QByteArray key = value.text + '/' + named.text;
                if (!followed.contains(key)) {
                    followed.insert(key);
                    follow(value.text, named.text, chain, depth);
                }
            }
            operand = {};
            before = {};
        }
    }

    void follow(const QByteArray& op, const QByteArray& name, const Chain& chain, int depth)
    {
        if (op == "Do") {
            drawXObject(resource(chain, "XObject", name), chain, depth);
        } else if (op == "Tf") {
            // A Type 3 font's glyphs are content of their own, with the font's resources.
            const Object font = resource(chain, "Font", name);
            if (!member(font, "Subtype")->isName("Type3") || !first(font))
                return;
            Chain inner = chain;
            inner.push_back(member(font, "Resources"));
            const Object glyphs = member(font, "CharProcs");
            for (size_t i = 0; i < glyphs->items.size() && !done(); ++i)
                drawStream(objects_.resolve(glyphs, glyphs->items[i], pass_), inner, depth);
        } else if (op == "gs") {
            drawStream(member(member(resource(chain, "ExtGState", name), "SMask"), "G"), chain, depth);
        } else {
            const Object pattern = resource(chain, "Pattern", name);
            if (number(member(pattern, "PatternType")) == 1)
                drawStream(pattern, chain, depth);
        }
    }

    void drawXObject(const Object& object, const Chain& chain, int depth)
    {
        if (!object.stream)
            return;
        const Object subtype = member(object, "Subtype");
        if (subtype->isName("Image"))
            image(object);
        else if (subtype->isName("Form"))
            drawStream(object, chain, depth);
    }

    // What the resources in force list, each counted as drawn: for content that cannot be read.
    void drawEverything(const Chain& chain, int depth)
    {
        if (chain.empty())
            return;
        const Object entries = member(chain.back(), "XObject");
        for (size_t i = 0; i < entries->items.size() && !done(); ++i)
            drawXObject(objects_.resolve(entries, entries->items[i], pass_), chain, depth);
    }

    // A form, pattern, glyph or appearance: content with resources of its own, if it has any.
    void drawStream(const Object& stream, const Chain& chain, int depth)
    {
        if (!stream.stream || depth >= formDepth || streams_ <= 0 || done() || !first(stream))
            return;
        --streams_;
        Chain inner = chain;
        const Object resources = member(stream, "Resources");
        if (resources->kind == Value::Kind::Dictionary)
            inner.push_back(resources);
        if (const std::optional<QByteArray> content = read(stream))
            draw(*content, inner, depth + 1);
        else
            drawEverything(inner, depth + 1);
    }

    void image(const Object& object)
    {
        if (!first(object))
            return;
        if (number(member(object, "Width")) * number(member(object, "Height")) > PdfImageScan::largestImage) {
            found_ = true;
            return;
        }
        // A mask is a picture of its own size, drawn with the picture.
        for (const char* mask : {"SMask", "Mask"}) {
            const Object picture = member(object, mask);
            if (picture.stream)
                image(picture);
        }
    }

    // An inline picture: its dictionary up to "ID", then its data up to "EI".
    void inlineImage(Reader& reader)
    {
        double width = 0;
        double height = 0;
        while (true) {
            const Value key = reader.read();
            if (key.kind == Value::Kind::Missing || key.isKeyword("ID"))
                break;
            if (key.kind != Value::Kind::Name)
                continue;
            const Value value = reader.read();
            if (value.kind != Value::Kind::Number)
                continue;
            if (key.text == "W" || key.text == "Width")
                width = value.number;
            else if (key.text == "H" || key.text == "Height")
                height = value.number;
        }
        if (width * height > PdfImageScan::largestImage) {
            found_ = true;
            return;
        }
        const QByteArrayView bytes = reader.bytes();
        qsizetype end = bytes.size();
        for (qsizetype at = reader.at() + 1; (at = bytes.indexOf("EI", at)) >= 0; ++at) {
            if (isSpace(bytes[at - 1]) && (at + 2 == bytes.size() || isSpace(bytes[at + 2]))) {
                end = at + 2;
                break;
            }
        }
        reader.moveTo(end);
    }

    const Index& objects_;
    Pass pass_;
    qsizetype bytes_ = contentBytes;
    int streams_ = contentStreams;
    QHash<int, bool> seen_;
    bool found_ = false;
};

} // namespace pdfscan

struct PdfImageScan::Objects : pdfscan::Index {
    using Index::Index;
};

PdfImageScan::PdfImageScan(const QByteArray& contents, int pageCount, const Stop& stop)
    : objects_(std::make_unique<const Objects>(contents, pageCount, stop)), steps_(objects_->examined())
{
}

PdfImageScan::~PdfImageScan() = default;

bool PdfImageScan::stopped() const
{
    return objects_->stopped();
}

qint64 PdfImageScan::steps() const
{
    return steps_.load();
}

bool PdfImageScan::drawsOversizedImage(int index, const Stop& stop) const
{
    if (index < 0 || index >= objects_->pageCount())
        return false;
    // What the reading of the file did not get to may hold anything.
    if (objects_->cutShort())
        return true;
    const std::vector<pdfscan::Page>& pages = objects_->pages();
    if (index >= int(pages.size()))
        return false;
    pdfscan::PageWalk walk(*objects_, stop);
    const bool oversized = walk.oversized(pages[size_t(index)]);
    steps_ += walk.examined();
    return oversized;
}

} // namespace lnh
