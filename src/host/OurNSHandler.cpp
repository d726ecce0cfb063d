// The private host's protocol handler: snippet views, compiled articles and filter views.
#include "host/OurNSHandler.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "core/myDOM.h"
#include "core/privatehost.h"
#include "host/clsids.h"
#include "platform/ado/table.h"
#include "platform/ado/variant.h"
#include "platform/browser/session.h"
#include "platform/dom/document.h"
#include "platform/msgloop/message_loop.h"
#include "platform/msgloop/unwind.h"
#include "platform/text/utf8.h"
#include "publishing/ArticleCompiler.h"
#include "publishing/ExportSettings.h"
#include "publishing/PageTemplate.h"
#include "storage/urlRecords.h"

namespace vt {

using namespace com;

namespace {

// The session the last window key chose; it stays chosen for later requests.
int g_selected_window = -1;

// ASCII upper-casing, byte by byte through unsigned char so that bytes above 127 do not reach
// toupper as negative values; Dispatch uses it so that "id", "Id" and "ID" all name the snippet
// key.
std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// Start lower-cases the requested address before comparing it with this prefix, so the scheme's
// case never matters, while the host matches only when kPrivateHost is itself lower case.
std::string Prefix() {
  return "http://" + std::string(kPrivateHost) + "/";
}

// A decimal integer (an optional sign, then digits); anything else is an error that says so.
long long ToInteger(const std::string& text) {
  // Accepts one optional sign followed by 1 to 12 digits, so std::stoll never overflows; for
  // example "+42" gives i = 1 and two digits, so the result is 42, while "", "-", " 7" and "1e3"
  // all throw.
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const bool digits =
      i < text.size() && std::all_of(text.begin() + static_cast<long>(i), text.end(),
                                     [](unsigned char c) { return std::isdigit(c) != 0; });
  if (!digits || text.size() - i > 12) {
    throw std::invalid_argument("'" + text + "' is not a valid integer value");
  }
  return std::stoll(text);
}

// Slots of SessionList can be empty (a torn-down form empties its slot), so this returns the first
// session still present, or null when no band is open.
TmyDOM* FirstSession() {
  for (int n = 0; n < SessionList::Count(); ++n) {
    if (TmyDOM* s = SessionList::At(n)) return s;
  }
  return nullptr;
}

// A page without a session, title or base address, used for every user-facing refusal.
std::string MessagePage(const std::string& text) {
  return WrapInPageTemplate(nullptr, text, "", "");
}

// Every answer is UTF-8 text, and says so before anything else it holds: a cut page may carry
// the declaration of the charset its own page was written in.
constexpr const char* kContentType = "text/html; charset=utf-8";

std::string DeclaredUtf8(std::string page) {
  static constexpr std::string_view kHead = "<HTML><head>";
  static constexpr std::string_view kMeta = "<meta charset=\"utf-8\">";
  // rfind(kHead, 0) == 0 tests whether the page begins with exactly "<HTML><head>"
  // (case-sensitive); if so the meta goes at offset 12, after that head tag, and otherwise at
  // offset 0.
  page.insert(page.rfind(kHead, 0) == 0 ? kHead.size() : 0, kMeta);
  return page;
}

// Takes out the declarations of the charset the copied mark-up was decoded from.
void DropCharsetDeclarations(const DocumentRef& document) {
  // The matching elements are gathered first and detached only after the walk over metas has
  // finished.
  std::vector<dom::ElementPtr> stale;
  const dom::ElementCollection metas = document->tags("META");
  for (long i = 0; i < metas.length(); ++i) {
    dom::ElementPtr meta = metas.item(i);
    // A meta counts when it carries any charset attribute, or when its http-equiv equals
    // content-type in any ASCII case.
    if (meta->hasAttribute("charset") ||
        text::AsciiLower(meta->getAttribute("http-equiv")) == "content-type")
      stale.push_back(std::move(meta));
  }
  for (const dom::ElementPtr& meta : stale) {
    // A meta that has no parent is left as it is.
    if (dom::Node* parent = meta->parent()) parent->RemoveChild(meta.get());
  }
}

}  // namespace

// The value runs from just after "key=" to the next '&' or to the end, and is empty when the key
// is absent; for example "window=2&id=7" with key "id" gives at = 9, start = 12, so the result is
// "7".
std::string GetQueryValue(const std::string& query, const std::string& key) {
  const std::size_t at = query.find(key + "=");
  if (at == std::string::npos) return "";
  const std::size_t start = at + key.size() + 1;
  const std::size_t end = query.find('&', start);
  return query.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

HRESULT TOurNSHandler::Start(const char* url, browser::IInternetProtocolSink* sink,
                             browser::IInternetBindInfo*, DWORD, std::uintptr_t) {
  const std::string address = url ? url : "";
  // The handler is registered for the whole http scheme, so every address outside the private host
  // goes back to the browser's own handler.
  if (text::AsciiLower(address).rfind(Prefix(), 0) != 0) return INET_E_USE_DEFAULT_PROTOCOLHANDLER;
  try {
    // Per-request state is reset here, because one handler object may serve a second Start.
    url_ = address;
    delivered_ = 0;
    total_size_ = 0;
    sink_ = ComPtr<browser::IInternetProtocolSink>(sink);
    // The whole answer is built synchronously, so the sink hears once, with first, last and
    // fully-available flags, that all total_size_ bytes are ready; a build that failed reports
    // S_OK with 0 bytes.
    NsGetOurData();
    // FetchPrivatePage passes no sink, so only the answer stream is prepared.
    if (sink_) {
      sink_->ReportProgress(browser::BINDSTATUS_MIMETYPEAVAILABLE, kContentType);
      const auto size = static_cast<ULONG>(total_size_);
      sink_->ReportData(browser::BSCF_FIRSTDATANOTIFICATION | browser::BSCF_LASTDATANOTIFICATION |
                            browser::BSCF_DATAFULLYAVAILABLE,
                        size, size);
      sink_->ReportResult(S_OK, 0, nullptr);
    }
    return S_OK;
  } catch (const std::exception& e) {
    // NsGetOurData logs its own failures; this catch covers what is thrown outside it, such as by
    // the sink's calls.
    if (TmyDOM* s = FirstSession()) s->LogError(e, "NsStart");
    return E_FAIL;
  }
}

HRESULT TOurNSHandler::Continue(browser::PROTOCOLDATA*) {
  return S_OK;
}
HRESULT TOurNSHandler::Abort(HRESULT, DWORD) {
  return E_NOTIMPL;
}
HRESULT TOurNSHandler::Terminate(DWORD) {
  // The loader is closed last, after the sink and stream are dropped.
  sink_ = nullptr;
  stream_ = nullptr;
  CloseLoader();
  return S_OK;
}
void TOurNSHandler::CloseLoader() {
  // loader_ is emptied before Close runs, so a later call (Terminate, then the destructor) finds
  // nothing left to close.
  if (com::ComPtr<TUILess> loader = std::move(loader_)) loader->Close();
}

TOurNSHandler::~TOurNSHandler() {
  CloseLoader();
}

HRESULT TOurNSHandler::Suspend() {
  return E_NOTIMPL;
}
HRESULT TOurNSHandler::Resume() {
  return E_NOTIMPL;
}

HRESULT TOurNSHandler::Read(void* buffer, ULONG size, ULONG* read) {
  ULONG n = 0;
  if (stream_) stream_->Read(buffer, size, &n);
  delivered_ += static_cast<std::int32_t>(n);
  if (read) *read = n;
  // S_FALSE marks the end once every byte has gone out; for example a 10000-byte answer read
  // through 8192-byte buffers gives E_PENDING, then 1808 bytes and S_FALSE, while an empty answer
  // ends on the first call.
  return delivered_ == total_size_ ? S_FALSE : E_PENDING;
}

HRESULT TOurNSHandler::Seek(std::int64_t, DWORD, std::uint64_t*) {
  return E_NOTIMPL;
}
HRESULT TOurNSHandler::LockRequest(DWORD) {
  return S_OK;
}
HRESULT TOurNSHandler::UnlockRequest() {
  return S_OK;
}

void TOurNSHandler::NsGetOurData() {
  // The answer is built while the message loop runs (the loader's load, the lists, the pumps
  // below), so a band may close or parse another page in the middle of it. The scope keeps a
  // closed session's memory until the request returns; every step after a pump finds its session
  // again by window number and never keeps a pointer across one.
  msgloop::LoopScope scope;
  try {
    // The command is the text between the last '/' and the last '?', and the query is everything
    // after that '?'; "…/viewsnippet?ID=12" gives command "viewsnippet", id_key "ID" and id_value
    // "12"; an address without '?' leaves both empty, and Dispatch then refuses.
    const std::size_t last_slash = url_.rfind('/');
    const std::size_t last_question = url_.rfind('?');
    std::string command, query;
    if (last_question != std::string::npos) {
      const std::size_t start = last_slash == std::string::npos ? 0 : last_slash + 1;
      command = start <= last_question ? url_.substr(start, last_question - start) : "";
      query = url_.substr(last_question + 1);
    }
    // The split is at the last '=', so for a query of several pairs id_key holds all text up to
    // it.
    const std::size_t equals = query.rfind('=');
    const std::string id_key = equals == std::string::npos ? query : query.substr(0, equals);
    const std::string id_value = equals == std::string::npos ? "" : query.substr(equals + 1);

    if (const std::string window = GetQueryValue(query, "window"); !window.empty()) {
      const long long n = ToInteger(window);
      if (n < 0) throw std::invalid_argument("A window number cannot be negative: " + window);
      // A number at or beyond Count is ignored, and the earlier choice stays.
      if (n < SessionList::Count()) g_selected_window = static_cast<int>(n);
    }
    TmyDOM* selected = g_selected_window >= 0 ? SessionList::At(g_selected_window) : nullptr;
    // When the chosen slot has emptied, the first open session is taken and its own WindowNumber
    // is remembered for later requests.
    if (!selected) {
      TmyDOM* first = FirstSession();
      g_selected_window = first ? first->WindowNumber : -1;
      selected = first;
    }
    if (!selected) return;  // no band is open: nothing to answer with
    const int window = selected->WindowNumber;

    // Each request gets a fresh loader on about:blank, and the pump lets it finish loading before
    // Dispatch asks for its document.
    CloseLoader();
    loader_ = MakeCom<TUILess>();
    loader_->LoadDocument("", "about:blank");
    msgloop::ProcessMessages();
    const std::string page = DeclaredUtf8(Dispatch(command, query, id_key, id_value, window));

    ComPtr<IStream> stream;
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.put())) || !stream) {
      throw std::runtime_error("Out of memory for the answer");
    }
    stream->Write(page.data(), static_cast<ULONG>(page.size()), nullptr);
    // The stream is rewound so that Read delivers from the first byte.
    stream->Seek(0, STREAM_SEEK_SET, nullptr);
    stream_ = stream;
    total_size_ = static_cast<std::int32_t>(page.size());
  } catch (const std::exception& e) {
    stream_ = nullptr;
    total_size_ = 0;
    // The session may have gone while the answer was built.
    TmyDOM* target = g_selected_window >= 0 ? SessionList::At(g_selected_window) : nullptr;
    if (!target) target = FirstSession();
    if (target) target->LogError(e, "NsGetOurData");
  }
}

std::string TOurNSHandler::Dispatch(const std::string& command, const std::string& query,
                                    const std::string& id_key, const std::string& id_value,
                                    int window) {
  // Looked up after the loader's pump: the session chosen before it may be gone.
  TmyDOM* first = FirstSession();
  if (command == "viewsnippet") {
    if (Upper(id_key) != "ID") return MessagePage("Invalid snippet parameter.");
    const long long id = ToInteger(id_value);
    if (!first || !first->SNIPPETS) throw std::runtime_error("The snippet database is not open");
    // The fields come back in the order named, so row[0] is Name, row[1] is Url_ID and row[2] is
    // Snippet.
    std::vector<ado::Variant> row = first->SNIPPETS->Lookup(
        "ID", {ado::Variant(static_cast<std::int64_t>(id))}, "Name;Url_ID;Snippet");
    if (row.empty()) return MessagePage("Snippet not found in Vellumtrace database.");
    const std::string title = row[0].IsNull() ? "" : row[0].AsString();
    std::string base = url_;
    const std::int32_t url_id = row[1].IsNull() ? 0 : row[1].AsInteger();
    // The snippet's own page address becomes the base for its relative links when one is stored;
    // otherwise the request address stays as the base.
    if (std::string address = GetUrlById(*first, url_id); !address.empty()) base = address;
    const std::string content =
        LoaderPass(*first, row[2].IsNull() ? "" : row[2].AsString(), /*fix_images=*/false);
    return WrapInPageTemplate(first, content, title, base);
  }
  if (command == "compilesnippets") {
    if (Upper(id_key) != "ID") return MessagePage("Invalid snippet compiler parameter.");
    const long long id = ToInteger(id_value);
    if (!first || !first->SNIPPETS) throw std::runtime_error("The snippet database is not open");
    // Only the existence of the snippet is checked here; CompileSnippets receives the number and
    // the options read from the settings key.
    if (!first->SNIPPETS->Locate("ID", ado::Variant(static_cast<std::int64_t>(id)),
                                 ado::loCaseInsensitive)) {
      return MessagePage("Snippet not found in Vellumtrace database.");
    }
    TmyRegistry settings_key;
    return WrapInPageTemplate(first,
                              CompileSnippets(*first, static_cast<std::int32_t>(id),
                                              ArticleOptionsFromSettings(settings_key)),
                              "", "");
  }
  if (command == "filter") return FilterPage(window, query);
  return MessagePage("Vellumtrace does not understand the command.");
}

// Runs mark-up through the loader's document so that the browser parses it, drops stale charset
// metas, then lets the session rewrite images (FixImageLinks when fix_images is set, otherwise
// GrabImage) before reading the body back.
std::string TOurNSHandler::LoaderPass(TmyDOM& session, const std::string& markup, bool fix_images) {
  DocumentRef document = loader_ ? loader_->DomDocument() : nullptr;
  if (!document || !document->body()) throw std::runtime_error("The loader has no document");
  document->body()->setInnerHTML(markup);
  DropCharsetDeclarations(document);
  if (fix_images) {
    session.FixImageLinks(document);
  } else {
    session.GrabImage(document);
  }
  return document->body()->innerHTML();
}

std::string TOurNSHandler::FilterPage(int window, const std::string& query) {
  TmyDOM* open = SessionList::At(window);
  if (!open) throw std::runtime_error("The window of the page was closed");
  // The entry and the lists belong to the parse of this moment; a parse or a navigation while the
  // loop runs makes them another page's.
  const std::uint64_t generation = open->ParseGeneration();
  // Called after each pump: it finds the session again by window number and throws when the slot
  // has emptied, the session was released, or a new parse has begun.
  auto again = [&]() -> TmyDOM& {
    TmyDOM* s = SessionList::At(window);
    if (!s || s->Released()) throw std::runtime_error("The window of the page was closed");
    if (s->ParseGeneration() != generation) {
      throw std::runtime_error("The page changed while its view was built");
    }
    return *s;
  };
  const std::string id_text = GetQueryValue(query, "id");
  const long long e = ToInteger(id_text);
  // The element number must lie from 0 to 2000; for example "2001" and "-1" both throw.
  if (e < 0 || e > 2000) {
    throw std::out_of_range("The element number " + id_text + " is outside 0 to 2000");
  }
  const Tnode* entry = open->Entry(static_cast<int>(e));
  if (!entry) throw std::out_of_range("No element is stored at position " + id_text);
  // The entry is copied, so later steps read its fields without going back to the session's
  // storage.
  const Tnode d = *entry;

  DocumentRef loader_document = loader_->DomDocument();
  std::string source;
  const DocumentRef page_document = open->Document;
  if (page_document) {
    DocumentRef source_document =
        d.Frame >= 1
            ? TmyDOM::DocumentOfBrowser(TmyDOM::GetFrameBrowser(page_document, d.Frame - 1))
            : page_document;
    if (!source_document) throw std::runtime_error("The frame of the element has no document");
    // The mark-up as saved, without the CR LF line breaks of the page source: the parse below
    // would only fold them back.
    source = source_document->Save(true);
    // The copy resolves its relative addresses as its own page does: from the page's address,
    // through the page's own BASE, which the copy carries (a relative BASE would otherwise count
    // twice).
    loader_document->SetURL(source_document->URL());
    loader_document->body()->setInnerHTML(source);
  }

  std::string content, title;
  const std::string page_title = page_document ? page_document->title() : "";
  // The -1 markers pick the all-images, all-tables or all-links lists, checked in that order; a
  // frame entry whose other fields are all zero shows the whole frame source; anything else is one
  // element.
  if (d.Image == -1) {
    content = open->ListAllImages(loader_document, d.Frame);
    title = "All Images at " + page_title;
    content = LoaderPass(again(), content, true);
  } else if (d.Table == -1) {
    content = open->ListAllTables(loader_document, d.Frame);
    title = "All Tables at " + page_title;
    content = LoaderPass(again(), content, true);
  } else if (d.Link == -1) {
    content = open->ListAllLinks(loader_document, d.Frame);
    // The link list skips the loader pass, but the session is still checked after the list was
    // built.
    again();
    title = "All Links at " + page_title;
  } else if (d.Frame >= 1 && d.Table == 0 && d.Row == 0 && d.Col == 0 && d.Image == 0 &&
             d.Link == 0) {
    content = LoaderPass(*open, source, true);
  } else {
    title = d.Text;
    if (open->Browser && page_document) {
      content = open->GetObjectHTML(loader_document, &d);
      content = LoaderPass(*open, content, true);
    }
    msgloop::ProcessMessages();
    again();
  }
  if (content.empty()) content = MessagePage("Filter not found in original document.");
  // The wrapped page takes the page's address as its base; with no page document the content is
  // returned unwrapped.
  if (page_document) return WrapInPageTemplate(&again(), content, title, page_document->URL());
  return content;
}

namespace {
DWORD g_namespace_registered = 0;
}

void ReservePrivateHost() {
  browser::InternetSession::Process().ReserveHost(kPrivateHost);
}

HRESULT RegisterPrivateHostHandler() {
  ReservePrivateHost();
  // The host is reserved on every call, while the namespace is registered only once per process.
  if (g_namespace_registered) return S_OK;
  // Class objects live as long as the process.
  static auto* factory = new ClassFactory<TOurNSHandler>();
  ComPtr<browser::IInternetSession> session;
  HRESULT hr = browser::CoInternetGetSession(0, session.put(), 0);
  // A call that succeeds but yields no session counts as E_FAIL.
  if (FAILED(hr) || !session) return FAILED(hr) ? hr : E_FAIL;
  hr = session->RegisterNameSpace(factory, CLSID_NSHandler, "http", 0, nullptr, 0);
  if (SUCCEEDED(hr)) g_namespace_registered = 1;
  return hr;
}

std::string FetchPrivatePage(const std::string& url) {
  ComPtr<TOurNSHandler> handler = MakeCom<TOurNSHandler>();
  // The handler runs without a sink; any result other than S_OK, including the default-handler
  // answer for a foreign address, yields an empty string.
  if (handler->Start(url.c_str(), nullptr, nullptr, 0, 0) != S_OK) return "";
  std::string page;
  char buffer[8192];
  for (;;) {
    ULONG n = 0;
    const HRESULT hr = handler->Read(buffer, sizeof buffer, &n);
    page.append(buffer, n);
    // Reading stops at the end mark, or at a read of zero bytes, so an empty or failed answer
    // cannot loop.
    if (hr == S_FALSE || n == 0) break;
  }
  // Terminate also closes the loader that the request created.
  handler->Terminate(0);
  return page;
}

}  // namespace vt
