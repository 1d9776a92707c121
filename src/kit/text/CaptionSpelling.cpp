/*
 * Checks the words of caption cues against the installed Hunspell dictionaries and looks for words
 * written twice in a row. CaptionTrack::spelling() gets a dictionary for the language from a cache
 * shared by the process, splits each cue into words in two ways, one for each check, and gathers
 * the findings. The cache and each dictionary have their own lock, so checks may run on several
 * threads. isWorthFlagging() holds back tokens that are unlikely to be ordinary words, and
 * nameWords() draws words from a file name, in the form that spelling() accepts for its list of
 * words to ignore.
 */
#include "kit/text/CaptionSpelling.h"
#include "kit/text/Captions.h"

#include "kit/base/Text.h"

#include <hunspell.hxx>

#include <QList>
#include <QString>
#include <QStringEncoder>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

namespace trellmoor {

namespace {

namespace fs = std::filesystem;

// One loaded Hunspell dictionary. Hunspell objects are not safe to share between threads, so every
// use goes through the dictionary's own lock.
class Dictionary {
public:
    Dictionary(const fs::path& aff, const fs::path& dic) : hunspell_(aff.c_str(), dic.c_str()) {
        encoding_ = hunspell_.get_dict_encoding();
    }

    bool knows(const std::string& utf8) {
        std::lock_guard lock(mutex_);
        auto word = encoded(utf8);
        // A word the dictionary's character set cannot even write is not in it.
        return word && hunspell_.spell(*word);
    }

private:
    // Words go to Hunspell in the dictionary's own character set.
    std::optional<std::string> encoded(const std::string& utf8) const {
        std::string name = Text::toLower(encoding_);
        if (name.empty() || name == "utf-8" || name == "utf8")
            return utf8;
        QStringEncoder encoder(encoding_.c_str());
        if (!encoder.isValid())
            return utf8;
        QByteArray bytes = encoder(QString::fromStdString(utf8));
        // The encoder puts a substitute for a character it cannot write and goes on, so only this
        // flag tells that the word was changed.
        if (encoder.hasError())
            return std::nullopt;
        return bytes.toStdString();
    }

    std::mutex mutex_;
    Hunspell hunspell_;
    std::string encoding_;
};

const std::vector<fs::path>& dictionaryFolders() {
    static const std::vector<fs::path> folders{"/usr/share/hunspell", "/usr/share/myspell",
                                               "/usr/share/myspell/dicts"};
    return folders;
}

std::optional<std::pair<fs::path, fs::path>> dictionaryFiles(const std::string& name) {
    for (const auto& folder : dictionaryFolders()) {
        fs::path aff = folder / (name + ".aff"), dic = folder / (name + ".dic");
        std::error_code error;
        // Hunspell needs both files, so a folder with only one of them is passed over. The error
        // code keeps a missing folder from throwing.
        if (fs::is_regular_file(aff, error) && fs::is_regular_file(dic, error))
            return std::make_pair(aff, dic);
    }
    return std::nullopt;
}

// The installed dictionary for a language tag ("en", "en-GB", "de_DE"): the exact tag first, then
// the language's main regional dictionary (en_US for en), then any dictionary of that language.
std::optional<std::pair<fs::path, fs::path>> findDictionary(std::string tag) {
    // The files are looked up with an underscore, so en-GB becomes en_GB.
    for (auto& c : tag)
        if (c == '-')
            c = '_';
    // The tag becomes part of a file path, so one with a slash or a dot is refused before any
    // lookup.
    if (tag.empty() || tag.find('/') != std::string::npos || tag.find('.') != std::string::npos)
        return std::nullopt;
    if (auto exact = dictionaryFiles(tag))
        return exact;
    // Without an underscore find() gives npos and the whole tag is the language. For fr_CA without
    // its own files the names tried are fr and fr_FR, then any that begins with fr_.
    std::string language = tag.substr(0, tag.find('_'));
    std::string upper = language;
    for (auto& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string& name : {language, language + "_" + (language == "en" ? "US" : upper)})
        if (auto files = dictionaryFiles(name))
            return files;
    for (const auto& folder : dictionaryFolders()) {
        std::error_code error;
        // A folder that is missing or cannot be read sets the error and ends its loop, and the
        // search goes on with the next one. The order of entries is unspecified, so which regional
        // dictionary comes first may differ between systems.
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            const auto& path = it->path();
            if (path.extension() == ".aff" && Text::startsWith(path.stem().string(), language + "_"))
                if (auto files = dictionaryFiles(path.stem().string()))
                    return files;
        }
    }
    return std::nullopt;
}

// Dictionaries are loaded once per language and kept for the life of the process.
std::shared_ptr<Dictionary> dictionary(const std::string& language) {
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<Dictionary>> loaded;
    // Held while a dictionary loads, so two threads asking for the same language load it once;
    // requests for other languages wait too.
    std::lock_guard lock(mutex);
    auto it = loaded.find(language);
    if (it != loaded.end())
        return it->second;
    std::shared_ptr<Dictionary> made;
    if (auto files = findDictionary(language))
        made = std::make_shared<Dictionary>(files->first, files->second);
    // A null result is stored as well, so a language without a dictionary is not searched for
    // again, even if one is installed while the process runs. The key is the tag as given: en-GB
    // and en_GB are separate entries.
    loaded.emplace(language, made);
    return made;
}

bool isWordCharacter(char32_t c) {
    return QChar::isLetter(c) || QChar::isMark(c) || QChar::isNumber(c);
}

bool isApostrophe(char32_t c) {
    return c == U'\'' || c == U'\u2019';
}

// Words as a spell checker sees them: letters, marks and digits, with apostrophes kept inside a word
// (don't, rock’n’roll); hyphens, blanks and other punctuation separate.
std::vector<QString> spellingTokens(const QString& text) {
    // Whole code points are needed, because a letter outside the basic plane is two units in a
    // QString and neither half counts as a letter.
    auto codes = text.toUcs4();
    std::vector<QString> tokens;
    QString current;
    for (qsizetype i = 0; i < codes.size(); ++i) {
        char32_t c = codes[i];
        if (isWordCharacter(c)) {
            current += QString::fromUcs4(&c, 1);
        } else if (isApostrophe(c) && !current.isEmpty() && i + 1 < codes.size() &&
                   isWordCharacter(codes[i + 1])) {
            // Reached only between two word characters. In a quoted 'don't' the opening mark has
            // no word before it and the closing one has none after it, so the token is don't.
            current += QString::fromUcs4(&c, 1);
        } else if (!current.isEmpty()) {
            tokens.push_back(current);
            current.clear();
        }
    }
    if (!current.isEmpty())
        tokens.push_back(current);
    return tokens;
}

// Words for the doubled-word check: runs of letters and straight apostrophes, lower-cased.
std::vector<QString> doubledWordTokens(const QString& text) {
    auto codes = text.toUcs4();
    std::vector<QString> words;
    QString current;
    for (char32_t c : codes) {
        if (QChar::isLetter(c) || c == U'\'') {
            current += QString::fromUcs4(&c, 1);
        } else if (!current.isEmpty()) {
            words.push_back(current.toLower());
            current.clear();
        }
    }
    if (!current.isEmpty())
        words.push_back(current.toLower());
    return words;
}

bool isBlankText(const QString& text) {
    for (char32_t c : text.toUcs4())
        if (!QChar::isSpace(c))
            return false;
    // Empty text counts as blank too.
    return true;
}

} // namespace

std::string CaptionSpelling::Finding::id() const {
    // Cue 12 and the word teh give 12-teh.
    return Text::format("%lld-", static_cast<long long>(cueID)) + word;
}

CaptionSpelling CaptionTrack::spelling(const std::optional<std::string>& language,
                                       const std::set<std::string>& ignoring) const {
    // Ignored words and tokens are lower-cased in the same way, so case does not matter in the
    // comparison.
    std::set<QString> ignored;
    for (const auto& word : ignoring)
        ignored.insert(QString::fromStdString(word).toLower());

    // English unless told otherwise; a language without an installed dictionary flags nothing.
    std::string checkedLanguage = language.value_or("en");
    auto checker = dictionary(checkedLanguage);

    CaptionSpelling result;
    std::set<QString> reported;
    for (const auto& cue : cues) {
        QString text = QString::fromStdString(cue.text());
        text.replace(QChar(u'\n'), QChar(u' '));
        if (isBlankText(text))
            continue;
        // Set by the first cue with text, whether or not a dictionary was found; it stays absent
        // for a track without text.
        if (!result.language)
            result.language = checkedLanguage;

        if (checker) {
            for (const QString& token : spellingTokens(text)) {
                std::string word = token.toStdString();
                if (checker->knows(word))
                    continue;
                if (!isWorthFlagging(word))
                    continue;
                // Each unknown word is reported once for the track, with the first cue that has
                // it. Teh and teh are one word here, and the finding keeps the spelling met first.
                QString lower = token.toLower();
                if (ignored.count(lower) || reported.count(lower))
                    continue;
                reported.insert(lower);
                result.unknownWords.push_back({word, cue.id, cue.start});
            }
        }

        auto words = doubledWordTokens(text);
        // Words are compared within one cue, across its line breaks but not into the next cue.
        // Three equal words in a row give two findings, and words of one character are left out.
        // Writing i + 1 on the left keeps an empty list from wrapping around, as size() is
        // unsigned.
        for (std::size_t i = 0; i + 1 < words.size(); ++i)
            if (words[i] == words[i + 1] && words[i].toUcs4().size() > 1)
                result.doubledWords.push_back({words[i].toStdString(), cue.id, cue.start});
    }
    return result;
}

CaptionSpelling CaptionTrack::spellingFromAnyThread(const std::optional<std::string>& language,
                                                    const std::set<std::string>& ignoring) const {
    // The locks cover the dictionaries but not the track, so its cues must not change during the
    // call.
    return spelling(language, ignoring);
}

bool CaptionTrack::isWorthFlagging(std::string_view word) {
    QString text = QString::fromUtf8(word.data(), static_cast<qsizetype>(word.size()));
    int letters = 0;
    QString letterText;
    for (char32_t c : text.toUcs4()) {
        if (QChar::isNumber(c))
            return false;
        if (QChar::isLetter(c)) {
            ++letters;
            letterText += QString::fromUcs4(&c, 1);
        }
    }
    // Words all in capitals, such as NASA, pass as abbreviations. Scripts without upper and lower
    // case compare equal too, so their words are never flagged.
    return letters >= 2 && letterText.toUpper() != letterText;
}

std::set<std::string> CaptionTrack::nameWords(std::string_view fileName) {
    std::string name(fileName);
    // Only the last dot and what follows it go; earlier dots separate words like any other
    // non-letter.
    if (auto dot = name.rfind('.'); dot != std::string::npos)
        name.erase(dot);
    std::set<std::string> words;
    QString current;
    auto finish = [&] {
        if (current.toUcs4().size() >= 2)
            words.insert(current.toStdString());
        // Cleared even when the piece was too short to keep, or a lone letter would run into the
        // next word.
        current.clear();
    };
    char32_t previous = 0;
    for (char32_t c : QString::fromStdString(name).toUcs4()) {
        if (!QChar::isLetter(c)) {
            finish();
        } else {
            // A capital after a small letter starts a new word: MyShow_S01 gives My and Show,
            // while the lone S is dropped. A run of capitals is not split, so BBCNews stays whole.
            if (QChar::isLower(previous) && QChar::isUpper(c))
                finish();
            current += QString::fromUcs4(&c, 1);
        }
        previous = c;
    }
    // The last word has no separator after it and would be lost without this call.
    finish();
    return words;
}

} // namespace trellmoor
