#include "analysis/phrase_search.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/phrase_search_kernels.h"
#include "base/byte_stream.h"
#include "loginput/log_reader.h"
#include "format/text_primitives.h"

namespace talwik {
namespace {

using phrase_kernels::Kernel;

// The kernels this processor can run, the plain search first.
std::vector<Kernel> kernels() {
  std::vector<Kernel> all;
  for (Kernel k : {Kernel::kPlain, Kernel::kShuffles16})
    if (phrase_kernels::available(k)) all.push_back(k);
  return all;
}

// The marker phrases of the callers log.
const char* const kMarkerPhraseTexts[] = {
    "CALLER #",
    "Bulletin No.",
    "EXTENSION",
    "Executed Door",
    "Uploaded",
    "Batch transfer",
    "External file",
    "Downloaded",
    "Requested CHAT",
    "deleted",
    "Net-Mail",
    "msg entered",
    "Public",
    "Non-Public",
    "Conference #",
    "Comment left",
    "BECAUSE OF BAUD RATE",
    "Password failure returning",
    "Incorrect password",
    "denied access",
    "Improper return",
    "Second password failure",
    "added to BBS listing",
    "DROPPED TO DOS",
    "Changed password",
    "ANSI Color",
    "NEW USER ADDED",
    "Main questionnaire",
    "baud.",
    "LOCAL LOG ON",
    "logged off at",
    "This callers log was ended",
    "!<<<<<<<<<<<<",
    "called",
};

// `record` with zeros in its slack.
struct Padded {
  explicit Padded(std::string_view record)
      : bytes(std::string(record) + std::string(PaddedRecordView::kSlack, '\0')),
        view(PaddedRecordView::of(bytes, record.size())) {}
  std::string bytes;
  PaddedRecordView view;
};

const char* kernelName(Kernel kernel) {
  switch (kernel) {
    case Kernel::kShuffles16:
      return "shuffles16";
    case Kernel::kPlain:
      break;
  }
  return "plain";
}

std::string shown(std::string_view record) {
  std::string text;
  for (unsigned char c : record) {
    if (c >= 32 && c < 127) {
      text += static_cast<char>(c);
    } else {
      text += "\\x" + std::to_string(c);
    }
  }
  return text;
}

// A search together with its phrases, which it must find exactly where
// findText finds them.
struct Searched {
  std::vector<std::string> texts;
  std::vector<std::string_view> views;
  PhraseSearch search;

  explicit Searched(std::vector<std::string> phrases)
      : texts(std::move(phrases)), views(texts.begin(), texts.end()), search(views) {}

  void expectPlainPositions(const std::string& record, Kernel kernel) const {
    PhrasePositions positions;
    const Padded padded(record);
    phrase_kernels::findWith(search, kernel, padded.view, positions);
    std::uint64_t expectedFound = 0;
    for (std::size_t p = 0; p < texts.size(); ++p) {
      const int expected = findText(record, texts[p]);
      if (expected > 0) expectedFound |= std::uint64_t{1} << p;
      ASSERT_EQ(positions[static_cast<int>(p)], expected)
          << kernelName(kernel) << ": phrase \"" << shown(texts[p]) << "\" in \"" << shown(record)
          << "\" (" << record.size() << " bytes)";
    }
    ASSERT_EQ(positions.found(), expectedFound) << kernelName(kernel) << " in " << shown(record);
  }

  // The same for the record searched where it lies, followed by exactly
  // the slack the search may read, which holds `slack` over and over:
  // nothing there may be found, and nothing beyond it read.
  void expectPlainPositionsPadded(const std::string& record, std::string_view slack,
                                  Kernel kernel) const {
    static_assert(phrase_kernels::kReadSlack == PaddedRecordView::kSlack);
    const std::size_t size = record.size() + PaddedRecordView::kSlack;
    const auto bytes = std::make_unique<char[]>(size);
    record.copy(bytes.get(), record.size());
    for (std::size_t i = record.size(); i < size; ++i)
      bytes[i] = slack.empty() ? '\0' : slack[(i - record.size()) % slack.size()];
    PhrasePositions positions;
    phrase_kernels::findWith(
        search, kernel, PaddedRecordView::of(std::string_view(bytes.get(), size), record.size()),
        positions);
    for (std::size_t p = 0; p < texts.size(); ++p)
      ASSERT_EQ(positions[static_cast<int>(p)], findText(record, texts[p]))
          << kernelName(kernel) << ": phrase \"" << shown(texts[p]) << "\" in \"" << shown(record)
          << "\" followed by \"" << shown(slack) << "\"";
  }
};

const Searched& markerPhrases() {
  static const Searched searched = [] {
    return Searched(
        std::vector<std::string>(std::begin(kMarkerPhraseTexts), std::end(kMarkerPhraseTexts)));
  }();
  return searched;
}

// Pieces of the phrases, every head and tail, and bytes that stand out.
std::vector<std::string> piecesOf(const std::vector<std::string>& phrases) {
  std::vector<std::string> pieces = {"<",    "<<<<", "!",   " ", "N", "#", std::string(1, '\0'),
                                     "\xff", "\r",   "\x80"};
  for (const std::string& text : phrases) {
    pieces.push_back(text);
    for (std::size_t cut = 1; cut < text.size(); ++cut) {
      pieces.push_back(text.substr(0, cut));
      pieces.push_back(text.substr(cut));
    }
  }
  return pieces;
}

// Random records of phrase pieces: phrases that overlap, contain each
// other, repeat, or almost match.
void expectAgreementOnPieces(const Searched& searched, unsigned seed, int records) {
  const std::vector<std::string> pieces = piecesOf(searched.texts);
  std::mt19937 random(seed);
  std::vector<int> found(searched.texts.size(), 0);
  for (int i = 0; i < records; ++i) {
    std::string record;
    const int count = static_cast<int>(random() % 12);
    for (int j = 0; j < count; ++j) record += pieces[random() % pieces.size()];
    for (Kernel kernel : kernels())
      ASSERT_NO_FATAL_FAILURE(searched.expectPlainPositions(record, kernel));
    for (std::size_t p = 0; p < searched.texts.size(); ++p)
      if (findText(record, searched.texts[p]) > 0) ++found[p];
  }
  // The records hold every phrase often enough to meet the tricky cases.
  for (std::size_t p = 0; p < searched.texts.size(); ++p)
    EXPECT_GT(found[p], records / 300) << shown(searched.texts[p]);
}

TEST(PhraseSearchTest, MarkerPhrasesInRecordsOfPhrasePieces) {
  for (const char* record :
       {"", "b", "baud", "baud.", "xbaud.", "Non-Public Public", "PublicNon-Public",
        "!<<<<<<<<<<<<<<<<<<<<<<", "!!<<<<<<<<<<<<", "!<<<<<<<<<<<!<<<<<<<<<<<<", "callecalled",
        "CALLER CALLER #", "This callers log was ended!<<<<<<<<<<<<"})
    for (Kernel kernel : kernels())
      ASSERT_NO_FATAL_FAILURE(markerPhrases().expectPlainPositions(record, kernel));
  expectAgreementOnPieces(markerPhrases(), 42, 30000);
}

// Phrases the fingerprint cannot hold as it holds the marker phrases: many
// sharing their first four bytes (one bucket verifies them all), shorter
// than the fingerprint, empty, repeated, one the prefix of another, more
// heads than buckets, and bytes of every kind.
TEST(PhraseSearchTest, AnyPhraseListGivesWhatThePlainSearchGives) {
  const Searched searched({"Downloaded",
                           "Downl",
                           "Download",
                           "DownXY",
                           "Down",
                           "Dow",
                           "Do",
                           "D",
                           "",
                           "Downloaded",
                           "ab",
                           "abc",
                           "abcd",
                           "bcd",
                           "aaaa",
                           "aaab",
                           "a\0b",
                           std::string("\0\0\0", 3),
                           "\xff\xfe\xfd",
                           "\x80x",
                           "Zz!Zz!",
                           "zZ",
                           "Net-Mail",
                           "Net-",
                           "Netscape",
                           "msg",
                           "msg entered",
                           "q",
                           "Thirty-two bytes, to the byte!!!",
                           "Thirty-two bytes, to the byte!!!?",
                           "A phrase longer than any comparison of one entry takes"});
  expectAgreementOnPieces(searched, 5, 20000);
}

// As many phrases as a search takes, with first bytes that differ little:
// some must share an entry of the hash, and are compared one by one.
TEST(PhraseSearchTest, AsManyPhrasesAsASearchTakes) {
  std::vector<std::string> phrases;
  std::mt19937 random(3);
  for (int p = 0; p < PhrasePositions::kMaxPhrases; ++p) {
    std::string phrase = {static_cast<char>('a' + random() % 4), static_cast<char>('a' + p % 16),
                          static_cast<char>('a' + p / 16), static_cast<char>(random() % 256)};
    phrase += std::string(random() % 6, 'z');
    phrases.push_back(phrase);
  }
  const Searched searched(phrases);
  EXPECT_GT(tablesOf(searched.search).view.othersCount, 0u);
  expectAgreementOnPieces(searched, 9, 20000);
}

// The kernels take a record in steps of sixteen or thirty-two places,
// reading past its end into the bytes after it, or from a copy that has
// them. Put every phrase at every place of records of every length up to
// beyond three steps, alone, once more after itself and cut short by one
// byte, in bytes of every value, so that each phrase starts at every place
// of a step and crosses every edge.
void expectEveryPlaceOfEveryLength(const Searched& searched, std::size_t longest) {
  std::mt19937 random(7);
  std::string noise(200, ' ');
  for (char& c : noise) c = static_cast<char>(random() % 256);
  const std::string fillers[] = {std::string(200, ' '), std::string(200, '\0'), noise,
                                 std::string(200, '<')};
  for (Kernel kernel : kernels()) {
    for (const std::string& phrase : searched.texts) {
      for (const std::string& filler : fillers) {
        for (std::size_t length = phrase.size(); length <= longest; ++length) {
          for (std::size_t start = 0; start + phrase.size() <= length; ++start) {
            std::string record = filler.substr(0, length);
            record.replace(start, phrase.size(), phrase);
            ASSERT_NO_FATAL_FAILURE(searched.expectPlainPositions(record, kernel));
            if (&filler == &fillers[2]) {
              ASSERT_NO_FATAL_FAILURE(searched.expectPlainPositionsPadded(record, phrase, kernel));
            }
            if (start + 2 * phrase.size() <= length) {
              // A second occurrence must not move the first.
              record.replace(length - phrase.size(), phrase.size(), phrase);
              ASSERT_NO_FATAL_FAILURE(searched.expectPlainPositions(record, kernel));
            }
          }
        }
      }
      for (std::size_t length = phrase.size(); length <= 40 && !phrase.empty(); ++length) {
        std::string record = fillers[0].substr(0, length - phrase.size()) + phrase;
        record.pop_back();
        ASSERT_NO_FATAL_FAILURE(searched.expectPlainPositions(record, kernel));
        // The phrase's last byte, and the phrase again, just past the end.
        ASSERT_NO_FATAL_FAILURE(
            searched.expectPlainPositionsPadded(record, phrase.back() + phrase, kernel));
      }
    }
  }
}

TEST(PhraseSearchTest, MarkerPhrasesAtEveryPlaceOfRecordsOfEveryLength) {
  expectEveryPlaceOfEveryLength(markerPhrases(), 100);
}

TEST(PhraseSearchTest, ShortAndSharedPhrasesAtEveryPlaceOfRecordsOfEveryLength) {
  expectEveryPlaceOfEveryLength(
      Searched({"ab", "abcd", "abce", "x", "abcdefgh", "abcdefghijklmnopqrstuvwxyz0123456789"}),
      70);
}

// Records too long to be copied on the stack, and those either side of
// that length, with each phrase first, last, and cut short at the end.
TEST(PhraseSearchTest, LongRecords) {
  std::mt19937 random(13);
  for (std::size_t length : {447u, 448u, 449u, 450u, 451u, 4099u}) {
    std::string filler(length, ' ');
    for (char& c : filler) c = static_cast<char>(' ' + random() % 95);
    for (const std::string& phrase : markerPhrases().texts) {
      std::string first = filler;
      first.replace(0, phrase.size(), phrase);
      std::string last = filler;
      last.replace(length - phrase.size(), phrase.size(), phrase);
      std::string cut = filler;
      cut.replace(length - phrase.size() + 1, phrase.size() - 1, phrase, 0, phrase.size() - 1);
      for (Kernel kernel : kernels())
        for (const std::string* record : {&first, &last, &cut})
          ASSERT_NO_FATAL_FAILURE(markerPhrases().expectPlainPositions(*record, kernel));
    }
  }
}

// Records as the reader cuts them from a log of several buffers, phrases
// at random places, records of every length up to beyond two steps,
// separated by commas and line ends, some across a buffer's end.
TEST(PhraseSearchTest, RecordsOfALogOfSeveralBuffers) {
  std::mt19937 random(11);
  std::string log;
  for (int round = 0; round < 6; ++round) {
    for (const std::string& phrase : markerPhrases().texts) {
      for (std::size_t length = phrase.size() - 1; length <= 72; length += 1 + round % 3) {
        std::string record(length, ' ');
        for (char& c : record) {
          do c = static_cast<char>(random() % 256);
          while (c == ',' || c == '\r' || c == '\n' || c == '\0' || c == '"' || c == '\x1a');
        }
        record[0] = 'x';
        record.back() = 'x';
        if (length >= phrase.size()) {
          const std::size_t start = random() % (length - phrase.size() + 1);
          record.replace(start, phrase.size(), phrase);
          if (round % 2 == 1 && start + 2 * phrase.size() <= length)
            record.replace(length - phrase.size(), phrase.size(), phrase);
        }
        // Some records the reader puts together rather than leaving them
        // where they lie: quoted, or with blanks to trim.
        const unsigned kind = random() % 8;
        if (kind == 0) {
          log += '"' + record + '"';
        } else if (kind == 1) {
          log += "  " + record + " ";
        } else {
          log += record;
        }
        log += random() % 3 == 0 ? "," : "\r\n";
      }
    }
  }
  ASSERT_GT(log.size(), 3u * 64 * 1024);
  MemorySource source(log);
  LogReader reader(source);
  LogRecord read;
  int records = 0;
  while (reader.readRecord(read)) {
    ++records;
    const std::string_view record = read.text.text();
    // Searched where the reader holds it, reading into the slack after it.
    for (Kernel kernel : kernels()) {
      PhrasePositions positions;
      phrase_kernels::findWith(markerPhrases().search, kernel, read.text, positions);
      for (std::size_t p = 0; p < markerPhrases().texts.size(); ++p)
        ASSERT_EQ(positions[static_cast<int>(p)], findText(record, markerPhrases().texts[p]))
            << kernelName(kernel) << ": phrase " << markerPhrases().texts[p] << " in \""
            << shown(record) << "\"";
    }
    // The search the program runs is the best of them.
    PhrasePositions best;
    markerPhrases().search.find(read.text, best);
    for (std::size_t p = 0; p < markerPhrases().texts.size(); ++p)
      ASSERT_EQ(best[static_cast<int>(p)], findText(record, markerPhrases().texts[p]));
  }
  EXPECT_GT(records, 5000);
}

}  // namespace
}  // namespace talwik
