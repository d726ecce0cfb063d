/*
 * Registers on a connection the SQL functions vt_deflate and vt_inflate and an FTS5 tokenizer
 * named by kWordsTokenizer. The tokenizer wraps unicode61. Tokenize walks the text one UTF-8
 * character at a time and hands each stretch of non-CJK text to unicode61 through ShiftedToken,
 * which folds some letters and moves offsets back into the whole text. CjkRun cuts each run of CJK
 * characters into single characters and overlapping pairs. The two functions store text as a
 * four-byte length followed by zlib data, and they turn any failure into an SQL error.
 */
#include "platform/ado/fulltext_ext.h"

#include <sqlite3.h>
#include <zlib.h>

#include <cstdint>
#include <new>
#include <stdexcept>
#include <vector>

#include "platform/ado/error.h"

namespace vt::ado {
namespace {

// The fts5() SQL function writes the API pointer into the pointer bound under the "fts5_api_ptr"
// tag. If the statement cannot be prepared, api stays null, and RegisterFullTextExtensions reports
// that.
fts5_api* Fts5Api(sqlite3* db) {
  fts5_api* api = nullptr;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &st, nullptr) == SQLITE_OK) {
    sqlite3_bind_pointer(st, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
    sqlite3_step(st);
  }
  sqlite3_finalize(st);
  return api;
}

// One UTF-8 character at `p` (< end): its code point and length. A stray byte counts as itself.
char32_t Decode(const unsigned char* p, const unsigned char* end, int& length) {
  const unsigned char c = *p;
  // The lead byte gives the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3 and 11110xxx is 4.
  // Any other byte counts alone, as does a sequence cut off by end.
  int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  if (p + n > end) n = 1;
  char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
  for (int i = 1; i < n; ++i) {
    // A byte that is not 10xxxxxx stops the sequence. Only the lead byte is consumed, so the next
    // call restarts at the byte after it.
    if ((p[i] & 0xC0) != 0x80) {
      length = 1;
      return c;
    }
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  length = n;
  return cp;
}

struct Tokenizer {
  fts5_tokenizer inner{};
  Fts5Tokenizer* inner_handle = nullptr;
};

// unicode61 sees only the current piece and reports offsets within it, so the piece's byte offset
// is carried here to be added back.
struct Sink {
  void* ctx;
  int (*token)(void*, int, const char*, int, int, int);
  int offset;  // of the piece handed to the inner tokenizer
};

// unicode61 lower-cases Greek but keeps its accents: the accented vowels (and the final sigma)
// become their plain letters, so that a word is found with or without them; the German sharp s
// becomes "ss". Each pair of bytes maps to a pair.
bool FoldLetters(std::string& t) {
  bool changed = false;
  // After a replacement, ++i skips the second byte, so a replaced pair is never read as the start
  // of another pair.
  for (std::size_t i = 0; i + 1 < t.size(); ++i) {
    const auto a = static_cast<unsigned char>(t[i]), b = static_cast<unsigned char>(t[i + 1]);
    unsigned char x = 0, y = 0;
    if (a == 0xC3 && b == 0x9F) {
      x = 's', y = 's';  // ß -> ss
    } else if (a == 0xCE) {
      switch (b) {
        case 0xAC:
          x = 0xCE, y = 0xB1;
          break;  // ά -> α
        case 0xAD:
          x = 0xCE, y = 0xB5;
          break;  // έ -> ε
        case 0xAE:
          x = 0xCE, y = 0xB7;
          break;  // ή -> η
        case 0xAF:
        case 0x90:
          x = 0xCE, y = 0xB9;
          break;  // ί ΐ -> ι
        case 0xB0:
          x = 0xCF, y = 0x85;
          break;  // ΰ -> υ
        default:
          break;
      }
    } else if (a == 0xCF) {
      switch (b) {
        case 0x8A:
          x = 0xCE, y = 0xB9;
          break;  // ϊ -> ι
        case 0x8B:
        case 0x8D:
          x = 0xCF, y = 0x85;
          break;  // ϋ ύ -> υ
        case 0x8C:
          x = 0xCE, y = 0xBF;
          break;  // ό -> ο
        case 0x8E:
          x = 0xCF, y = 0x89;
          break;  // ώ -> ω
        case 0x82:
          x = 0xCF, y = 0x83;
          break;  // ς -> σ
        default:
          break;
      }
    }
    if (x != 0) {
      t[i] = static_cast<char>(x);
      t[i + 1] = static_cast<char>(y);
      changed = true;
      ++i;
    }
  }
  return changed;
}

// A token is copied and folded only when it holds a lead byte that FoldLetters handles. Folding
// keeps the byte length, so n stays valid. Both paths add the piece offset, so start and end count
// from the start of the whole text.
int ShiftedToken(void* p, int flags, const char* token, int n, int start, int end) {
  auto* sink = static_cast<Sink*>(p);
  for (int i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(token[i]);
    if (c == 0xCE || c == 0xCF || c == 0xC3) {
      std::string folded(token, static_cast<std::size_t>(n));
      if (FoldLetters(folded))
        return sink->token(sink->ctx, flags, folded.data(), n, start + sink->offset,
                           end + sink->offset);
      break;
    }
  }
  return sink->token(sink->ctx, flags, token, n, start + sink->offset, end + sink->offset);
}

// api_ptr is the fts5_api given as user data at registration. The arguments pass unchanged to
// unicode61, so its options apply to non-CJK text. If the inner create fails, the wrapper is freed
// and the engine's code is returned.
int Create(void* api_ptr, const char** args, int nargs, Fts5Tokenizer** out) {
  auto* api = static_cast<fts5_api*>(api_ptr);
  void* user = nullptr;
  fts5_tokenizer base{};
  int rc = api->xFindTokenizer(api, "unicode61", &user, &base);
  if (rc != SQLITE_OK) return rc;
  auto* t = new (std::nothrow) Tokenizer();
  if (!t) return SQLITE_NOMEM;
  t->inner = base;
  rc = base.xCreate(user, args, nargs, &t->inner_handle);
  if (rc != SQLITE_OK) {
    delete t;
    return rc;
  }
  *out = reinterpret_cast<Fts5Tokenizer*>(t);
  return SQLITE_OK;
}

void Delete(Fts5Tokenizer* handle) {
  auto* t = reinterpret_cast<Tokenizer*>(handle);
  if (t->inner_handle) t->inner.xDelete(t->inner_handle);
  delete t;
}

// A run of pair-cut characters. A document has at each character the character itself and, at
// the same position, the pair it starts, so that one character is found and a match is marked
// exactly (marks follow the first token of a position). A query asks for the pairs and the last
// character alone, which then match as a phrase.
int CjkRun(const char* text, const std::vector<int>& starts, int run_end, bool query, void* ctx,
           int (*token)(void*, int, const char*, int, int, int)) {
  // Example: three 3-byte characters start at {0,3,6}, with run_end 9. A document gets [0,3),
  // [0,6) colocated, [3,6), [3,9) colocated and [6,9). A query gets only [0,6), [3,9) and [6,9).
  const size_t n = starts.size();
  for (size_t i = 0; i < n; ++i) {
    const int a = starts[i];
    const int b = i + 1 < n ? starts[i + 1] : run_end;
    if (i + 1 < n) {
      const int c = i + 2 < n ? starts[i + 2] : run_end;
      int rc = query ? SQLITE_OK : token(ctx, 0, text + a, b - a, a, b);
      if (rc == SQLITE_OK) rc = token(ctx, query ? 0 : FTS5_TOKEN_COLOCATED, text + a, c - a, a, c);
      if (rc != SQLITE_OK) return rc;
    } else {
      if (int rc = token(ctx, 0, text + a, b - a, a, b); rc != SQLITE_OK) return rc;
    }
  }
  return SQLITE_OK;
}

// Example: "ab", then two 3-byte CJK characters, then "c". At byte 2, "ab" goes to unicode61 and
// run becomes {2,5}. At byte 8 the run is cut into tokens and piece moves to 8. At the end, "c" is
// tokenized with offsets shifted by 8.
int Tokenize(Fts5Tokenizer* handle, void* ctx, int flags, const char* text, int size,
             int (*token)(void*, int, const char*, int, int, int)) {
  auto* t = reinterpret_cast<Tokenizer*>(handle);
  const bool query = (flags & FTS5_TOKENIZE_QUERY) != 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  const auto* end = bytes + size;
  int pos = 0, piece = 0;
  std::vector<int> run;
  auto flush_piece = [&](int upto) {
    if (upto <= piece) return SQLITE_OK;
    Sink sink{ctx, token, piece};
    return t->inner.xTokenize(t->inner_handle, &sink, flags, text + piece, upto - piece,
                              ShiftedToken);
  };
  while (pos < size) {
    int len = 1;
    const char32_t cp = Decode(bytes + pos, end, len);
    if (IsCjkCodePoint(cp)) {
      if (run.empty()) {
        if (int rc = flush_piece(pos); rc != SQLITE_OK) return rc;
      }
      run.push_back(pos);
    } else if (!run.empty()) {
      if (int rc = CjkRun(text, run, pos, query, ctx, token); rc != SQLITE_OK) return rc;
      run.clear();
      piece = pos;
    }
    pos += len;
  }
  // A text that ends inside a run has no stretch after the run left to flush.
  if (!run.empty()) return CjkRun(text, run, size, query, ctx, token);
  return flush_piece(size);
}

// Errors become SQL errors instead of exceptions thrown through the engine's C callback.
// SQLITE_TRANSIENT makes the engine copy the bytes before out is destroyed.
void DeflateFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  const char* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  const int n = sqlite3_value_bytes(argv[0]);
  try {
    std::string out = DeflateText(std::string_view(p ? p : "", static_cast<size_t>(n)));
    sqlite3_result_blob(ctx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
  } catch (const std::exception& e) {
    sqlite3_result_error(ctx, e.what(), -1);
  }
}

void InflateFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  const void* p = sqlite3_value_blob(argv[0]);
  const int n = sqlite3_value_bytes(argv[0]);
  try {
    std::string out =
        InflateText(std::string_view(static_cast<const char*>(p), static_cast<size_t>(n)));
    sqlite3_result_text(ctx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
  } catch (const std::exception& e) {
    sqlite3_result_error(ctx, e.what(), -1);
  }
}

}  // namespace

bool IsCjkCodePoint(char32_t c) {
  return (c >= 0x3040 && c <= 0x30FF) ||  // hiragana, katakana
         (c >= 0x31F0 && c <= 0x31FF) ||  // katakana extensions
         (c >= 0x3400 && c <= 0x4DBF) ||  // Han extension A
         (c >= 0x4E00 && c <= 0x9FFF) ||  // Han
         (c >= 0xAC00 && c <= 0xD7AF) ||  // Hangul syllables
         (c >= 0x1100 && c <= 0x11FF) ||  // Hangul jamo
         (c >= 0x3130 && c <= 0x318F) ||  // Hangul compatibility jamo
         (c >= 0xF900 && c <= 0xFAFF) ||  // Han compatibility
         (c >= 0xFF66 && c <= 0xFF9F) ||  // half-width katakana
         (c >= 0x20000 && c <= 0x3134F);  // Han extensions B to G
}

// The layout is the text's length in four bytes, lowest byte first, then zlib data at level 6.
// Example: a 300-byte text begins 0x2C 0x01 0x00 0x00. The string is cut from compressBound's
// worst case down to the real size.
std::string DeflateText(std::string_view text) {
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  std::string out(4 + size, '\0');
  const auto n = static_cast<std::uint32_t>(text.size());
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
  if (compress2(reinterpret_cast<Bytef*>(out.data() + 4), &size,
                reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()),
                6) != Z_OK)
    throw std::runtime_error("The text could not be compressed.");
  out.resize(4 + size);
  return out;
}

// uncompress must produce exactly the stored length. A stored length of zero returns "" without
// reading the rest.
std::string InflateText(std::string_view blob) {
  if (blob.size() < 4) throw std::runtime_error("The stored text is damaged.");
  std::uint32_t n = 0;
  for (int i = 0; i < 4; ++i)
    n |= static_cast<std::uint32_t>(static_cast<unsigned char>(blob[i])) << (8 * i);
  std::string out(n, '\0');
  uLongf size = n;
  if (n > 0 && (uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
                           reinterpret_cast<const Bytef*>(blob.data() + 4),
                           static_cast<uLong>(blob.size() - 4)) != Z_OK ||
                size != n))
    throw std::runtime_error("The stored text is damaged.");
  return out;
}

void RegisterFullTextExtensions(sqlite3* db) {
  const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  sqlite3_create_function(db, "vt_deflate", 1, flags, nullptr, DeflateFunction, nullptr, nullptr);
  sqlite3_create_function(db, "vt_inflate", 1, flags, nullptr, InflateFunction, nullptr, nullptr);
  fts5_api* api = Fts5Api(db);
  if (api == nullptr)
    throw AdoError(ErrorKind::Sql, "The database engine has no full-text search.");
  // The method table is static because the engine keeps its address after this call returns. api
  // is passed as user data so Create can find unicode61.
  static fts5_tokenizer words{Create, Delete, Tokenize};
  if (api->xCreateTokenizer(api, kWordsTokenizer, api, &words, nullptr) != SQLITE_OK)
    throw AdoError(ErrorKind::Sql, "The full-text tokenizer could not be registered.");
}

}  // namespace vt::ado
