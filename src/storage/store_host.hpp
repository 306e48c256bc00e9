// The current app store document, held by the host for the process's life and made durable off the UI
// thread: the bodies of read_app_store and write_app_store.
//
// The document is read and unprotected once per run (at start, on the writer thread); reads answer
// from memory; a write replaces the document in memory at once, is announced to every page, and is
// answered once its text or a newer one is on disk (or with the failure). One writer thread writes
// the newest text only, so a burst of writes costs one or two file writes.
//
// The text read at start is held in parts at once when it can be cut exactly (store_split.hpp: one
// object whose "notes" is a list of objects with a text "id", nothing but "," between them), named by
// the notes' identifiers as a page names them, so a page's first save can already send only what it
// changed. A text that cannot be cut is held whole, as any `raw` write is.
//
// Between the two halves of this program the document can also travel in parts, so that an edit of
// one note does not carry the whole document through the message channel:
//
//   document text = before + notes[order[0]] + "," + notes[order[1]] + ... + after
//
// `write_app_store` with `parts` instead of `raw`:
//   { "parts": { "writer": W, "base": R, "before": T, "after": T, "order": [id...], "notes": [[id, T]...] } }
//   - `writer`: a text naming the calling page for its lifetime (a random identifier it draws once).
//   - without `base`: the whole document; `before`, `after` and `order` are required and every
//     identifier of `order` needs its text in `notes` (pairs of identifier and text, not an object: the
//     host's JSON objects look keys up one by one).
//   - with `base`: only what changed since revision R, which the caller holds. `before`, `after` and
//     `order` may be left out (unchanged); `notes` holds the changed and new notes; identifiers that
//     leave `order` drop their notes. R must be the current revision, or every revision after R must
//     have been written by the same `writer` (its own earlier writes, whose replies may still be on
//     their way). Otherwise, or when the host holds the document as one text, the write is refused
//     with `stale_store_parts` and changes nothing; the caller then sends the whole document.
//   - answers { "revision": N } once that revision or a newer one is durable.
// `write_app_store` with `raw` (the whole text, any caller) answers null, as it always did.
//
// `read_app_store` with `since` (a revision the caller holds, 0 for none) answers
//   { "revision": N }                                         nothing changed since
//   { "revision": N, "text": T or null }                      the whole text (or no store at all)
//   { "revision": N, "text": T, "split": { "order": O, "sizes": S } }
//                                                             everything, when the host holds parts
//   { "revision": N, "before"?, "after"?, "order"?, "notes": [[id, T]...] }   what changed since
//   { "revision": N, "text": T, "split": { "order": O, "sizes": S }, "slice": { "index": K, "count": C } }
//                                                             with `slice`: piece K of C of everything
// where `before`, `after` and `order` appear only when they changed. A caller that holds nothing (0, a
// revision from before the last whole document, or one the host never gave) gets everything as one
// text, which crosses to the page as one script text (thousands of pairs would cross as JSON text,
// escaped and parsed again), and where it is cut: O is the JSON text of the notes' names in order, S
// the lengths in UTF-16 code units of `before`, of each note and of `after`, joined by "," (the notes
// stand joined by "," in T). It may then write with `base` N. With `since` 0, `slice` K and `slices` C (C
// from 1 to 64) it answers only the K-th of C pieces of everything, cut between notes by their count: T then
// holds `before` only in the first piece and `after` only in the last (S gives 0 for them elsewhere),
// so a page that asks for every piece at once takes each note in while the next piece crosses. A host
// that holds the document whole answers piece 0 as without `slice` and every other piece with
// { "revision": N } alone. Without `since` it answers the document text or null, as it always did.
//
// Two copies of the program may hold one profile. Before it replaces the file, a host that finds there another
// file than the one it last read or wrote takes that document in as a new revision (announced with the writer
// null) instead of writing over it, and answers every write still waiting with `stale_store_parts`: each page then
// reads it and sends its own changes on top, as it does after the other window's save. A host that ends with no
// page left keeps its document beside it as "store.unmerged-<time>.json", offered at the next start like a kept
// copy.
//
// Every accepted write is announced with the event `store_saved_event` and the payload
// { "revision": N, "writer": W or null }, so the other pages read what changed.
//
// A write that fails (a full disk, say) is answered with its failure, and the document stays in memory: it is
// written again after a short pause that grows with each failure, at the next write, and when the host ends. The
// event `store_saving_event` tells every page { "saved": false, "reason": R } when writing starts failing (and when
// its reason changes), and { "saved": true } once a write succeeds again; meanwhile a read with `kept: true` (a page's
// start) also holds { "unsaved": R }.
//
// A stored file the page cannot take (sealed under a key that is not at hand, say a locked keyring, or
// damaged) is never written over: before the first write it is moved aside under a name of its own
// ("store.unopened-<time>.json", or "store.damaged-<time>.json" at once when the document is read), and one
// line is logged. A damaged file gives way to the previous generation when that opens (app_store.hpp), and the
// first read with `kept: true` also holds { "damaged": { "copy": path, "previous": true or false } }. At each start the
// unopened copies that open by then are offered to the page that asks, by `read_app_store` with `since`
// and `kept: true`: the reply then also holds { "kept": [[name, T]...] }, and when the current store itself
// did not open it answers { "revision": 0, "text": null, "kept": ... } instead of the error. A page that
// has taken their notes into its document names them in its write, `parts.kept: [name...]`; once that
// revision or a newer one is durable each is renamed "store.recovered-<time>.json" and offered no more.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/base/json.hpp"
#include "platform/base/result.hpp"
#include "platform/protect/protect.hpp"
#include "storage/app_store.hpp"
#include "storage/file_io.hpp"

namespace korvanel::storage {

inline constexpr std::string_view store_saved_event = "korvanel-store-saved";
inline constexpr std::string_view stale_store_parts = "stale_store_parts";
inline constexpr std::string_view store_saving_event = "korvanel-store-saving";

class StoreHost {
public:
    using Answer = std::function<void(Result<Json>)>;  // called once, on any thread
    using Announce = std::function<void(Json payload)>;
    using FolderResolver = std::function<Result<std::filesystem::path>()>;

    struct Options {
        FolderResolver folder;
        // Builds the protector once, for the first folder that could be named.
        std::function<std::unique_ptr<protect::DataProtector>(const std::filesystem::path&)> protector;
        Announce announce;
        FileOperations* operations = &system_file_operations();
        // One line, without secrets, when a stored file is kept aside or taken back; standard error when empty.
        std::function<void(const std::string&)> log;
        // Whether the document reaches the disk (see above); nothing when empty.
        Announce saving;
        // The pause before the first retry of a failed write, doubled at each failure up to `last_retry`.
        std::chrono::milliseconds first_retry{1000};
        std::chrono::milliseconds last_retry{30000};
    };

    // Starts the writer thread, which reads the stored document first: at once, or, with
    // `wait_for_begin`, once `begin` is called (when the UI thread has set up its own types).
    explicit StoreHost(Options options, bool wait_for_begin = false);
    void begin();
    // Writes what is still pending, answers every call, then stops the writer.
    ~StoreHost();
    StoreHost(const StoreHost&) = delete;
    StoreHost& operator=(const StoreHost&) = delete;

    // One of `count` pieces of everything, cut between notes (see `slice` above).
    struct Slice {
        std::size_t index = 0;
        std::size_t count = 1;
    };
    static constexpr std::size_t most_slices = 64;

    // `since`: nothing for the plain form; `slice` only with `since` 0. Answered at once once the stored
    // document has been read. `with_kept`: also the kept copies that opened (see above).
    void read(std::optional<std::uint64_t> since, Answer answer, std::optional<Slice> slice = std::nullopt,
              bool with_kept = false);
    void write_whole(std::string text, Answer answer);
    void write_parts(const Json& parts, Answer answer);

private:
    using Text = std::shared_ptr<const std::string>;
    struct Note {
        Text text;
        std::uint64_t changed = 0;
        std::size_t units = 0;  // its length in UTF-16 code units, as the page counts it
    };
    static Note made_note(std::string text, std::uint64_t changed);
    struct Waiter {
        std::uint64_t revision;
        bool parts;
        Answer answer;
    };
    struct Reader {
        std::optional<std::uint64_t> since;
        Answer answer;
        bool with_kept = false;
        std::optional<Slice> slice;
    };
    struct Kept {
        std::string name;
        Text text;
        std::uint64_t claimed = 0;  // the revision of the write that took its notes, 0 while none did
    };

    void run();
    void load();
    Json read_reply(std::optional<std::uint64_t> since, std::optional<Slice> slice) const;
    // The notes from `first` to `last` (indexes, `last` excluded): their text joined by ",", after `before` and
    // before `after` when asked, and where it is cut.
    void put_notes(Json& reply, std::size_t first, std::size_t last, bool from_start, bool to_end) const;
    // Under the lock: the answer to a read, the stored file's failure included.
    Result<Json> answer_read(std::optional<std::uint64_t> since, std::optional<Slice> slice, bool with_kept);
    // Writer thread: keeps a stored file that did not open aside, writes, and retires the kept copies whose
    // notes revision `revision` holds.
    Result<Json> write_over_store(const std::filesystem::path& folder, const std::string& document,
                                  std::uint64_t revision);
    void log(const std::string& line) const;
    // Writer thread: another copy's document becomes the current one, and every write waiting is refused as stale.
    void take_in(std::string text, std::optional<DocumentSplit> split);
    // Writer thread: the outcome of writing `revision`, remembered for the retries and told to the pages.
    void note_outcome(const Result<Json>& written, std::uint64_t revision);
    // Under the lock: a new revision by `writer` (empty for a whole text), announced after the lock.
    std::uint64_t accept(const std::string& writer, bool parts, Answer answer);
    std::string assemble(const std::vector<Text>& pieces) const;
    // Under the lock: before, the notes in order, after.
    std::vector<Text> current_pieces() const;

    // The folder, and the protector made for it once; only the writer thread calls this.
    Result<std::filesystem::path> folder_and_protector();

    Options m_options;
    std::unique_ptr<protect::DataProtector> m_protector;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_begun = false;
    bool m_loaded = false;
    bool m_stopping = false;
    std::optional<std::string> m_load_error;
    // The stored file as read at start, when it must be kept aside before it is written over (writer thread).
    StoreCondition m_stored_condition = StoreCondition::usable;
    // The file this host last read or wrote (writer thread): another one there means another copy wrote.
    FileIdentity m_known;
    std::string m_stored_reason;
    std::vector<Kept> m_kept;  // copies kept aside at earlier starts that open now
    // The stored file kept aside as damaged at this start (its path), and whether the previous copy stood in.
    struct Damaged {
        std::string copy;
        bool previous = false;
    };
    std::optional<Damaged> m_damaged;
    bool m_damaged_told = false;
    std::vector<Reader> m_readers;  // reads that came before the stored document was read

    // The document: one whole text (`m_whole`, null when there is no store), or parts.
    std::uint64_t m_revision = 0;
    bool m_has_parts = false;
    Text m_whole;
    std::uint64_t m_whole_at = 0;  // the revision of the last whole text
    Text m_before, m_after;
    std::uint64_t m_outside_changed = 0;
    std::vector<std::string> m_order;
    std::uint64_t m_order_changed = 0;
    std::unordered_map<std::string, Note> m_notes;

    // Who wrote: the revisions after `m_run_start` all came from `m_last_writer`.
    std::string m_last_writer;
    std::uint64_t m_run_start = 0;

    std::uint64_t m_attempted = 0;  // the newest revision the writer took up
    std::uint64_t m_written = 0;    // the newest revision on disk
    std::vector<Waiter> m_waiters;
    // While writes fail: why, and when the writer tries again.
    std::optional<std::string> m_failure;
    std::chrono::milliseconds m_pause{0};
    std::chrono::steady_clock::time_point m_retry_at;
    bool m_tried_at_end = false;

    std::thread m_writer;  // last: starts once everything above exists
};

}  // namespace korvanel::storage
