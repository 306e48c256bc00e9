// The host's copy of the app store document and its one writer thread.
#include "storage/store_host.hpp"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <unordered_set>

#include "storage/app_store.hpp"
#include "storage/store_split.hpp"

namespace korvanel::storage {

namespace {

// Keeps the app store document in memory under `m_mutex` while one writer thread carries it to
// disk. `run` first calls `load`, which fills the memory and answers the reads queued until then;
// after that it loops, taking the newest revision, writing it without the lock and answering the
// waiters it covers. `write_whole` and `write_parts` change the memory, queue their answer through
// `accept` and wake the writer. The revision counter ties the halves together: notes, order and
// outside text carry the revision that last changed them, so a read can send the difference alone.
Result<Json> refuse(std::string why) { return fail("invalid store parts: " + std::move(why)); }

// The text under `key` of a parts object: nothing when absent, an error when not a text.
Result<std::optional<std::string>> optional_text(const Json& parts, const char* key) {
    const auto found = parts.find(key);
    if (found == parts.end()) return std::optional<std::string>{};
    if (!found->is_string()) return fail(std::string("`") + key + "` is not a text");
    return std::optional<std::string>(found->get<std::string>());
}

}  // namespace

StoreHost::Note StoreHost::made_note(std::string text, std::uint64_t changed) {
    // Counted before the move below empties `text`, and kept with the note so that a split reply
    // need not count every note again.
    const std::size_t units = utf16_length(text);
    return Note{std::make_shared<const std::string>(std::move(text)), changed, units};
}

StoreHost::StoreHost(Options options, bool wait_for_begin) : m_options(std::move(options)), m_begun(!wait_for_begin) {
    m_writer = std::thread([this] { run(); });
}

void StoreHost::begin() {
    {
        // The flag changes under the lock, so the writer cannot test it, miss the change and then
        // sleep through the wake-up.
        std::lock_guard lock(m_mutex);
        m_begun = true;
    }
    m_wake.notify_all();
}

StoreHost::~StoreHost() {
    {
        std::lock_guard lock(m_mutex);
        // Asks for an end but does not cut work short: the writer's loop returns only once no
        // revision is newer than the last one it took up, so the join below can last as long as a
        // file write.
        m_stopping = true;
    }
    m_wake.notify_all();
    m_writer.join();
}

Result<std::filesystem::path> StoreHost::folder_and_protector() {
    auto folder = m_options.folder();
    // The folder is asked for on each call, so a failure to name it is not remembered and the next
    // write tries again. The protector, once made, stays the same even if a later call names
    // another folder.
    if (folder && !m_protector) m_protector = m_options.protector(*folder);
    return folder;
}

void StoreHost::load() {
    auto folder = folder_and_protector();
    StoredFile file = folder ? inspect_app_store(*folder, *m_protector) : StoredFile{fail(folder.error())};
    Result<Json>& stored = file.answer;
    m_stored_condition = file.condition;
    m_stored_reason = std::move(file.reason);
    m_known = file.identity;
    // Held in parts from the start, so that a page's first save sends only what it changed.
    std::optional<DocumentSplit> split = std::move(file.split);
    std::optional<Damaged> damaged;
    if (folder) {
        remove_abandoned_store_files(*folder, *m_options.operations);
        if (m_stored_condition == StoreCondition::damaged) {
            // Kept aside at once rather than at the first write, so that the window can say where it is.
            if (auto name = keep_store_aside(*folder, StoreCondition::damaged, *m_options.operations)) {
                m_stored_condition = StoreCondition::usable;
                m_known = FileIdentity{};
                if (!name->empty()) {
                    log("the stored app store is damaged (" + m_stored_reason + "); it is kept as " + *name +
                        (file.from_previous ? ", and the previous copy is read instead" : ", untouched"));
                    damaged = Damaged{(*folder / *name).string(), file.from_previous};
                }
                if (!file.from_previous) {
                    stored = Json(nullptr);
                    split.reset();
                }
            }
        }
    }
    std::vector<KeptStore> kept;
    if (folder) kept = kept_stores_that_open(*folder, *m_protector);
    std::vector<Reader> readers;
    {
        std::lock_guard lock(m_mutex);
        m_loaded = true;
        m_damaged = std::move(damaged);
        for (auto& copy : kept) {
            m_kept.push_back({std::move(copy.name), std::make_shared<const std::string>(std::move(copy.text))});
        }
        // A write that came first has replaced whatever was stored.
        if (m_revision == 0) {
            if (!stored) {
                m_load_error = stored.error();
            } else if (split) {
                m_has_parts = true;
                m_before = std::make_shared<const std::string>(std::move(split->before));
                m_after = std::make_shared<const std::string>(std::move(split->after));
                m_order.reserve(split->notes.size());
                for (auto& [name, text] : split->notes) {
                    m_notes[name] = made_note(std::move(text), 0);
                    m_order.push_back(std::move(name));
                }
            } else if (stored->is_string()) {
                m_whole = std::make_shared<const std::string>(std::move(stored->get_ref<std::string&>()));
            }
        }
        readers.swap(m_readers);
    }
    for (auto& reader : readers) {
        Result<Json> reply = [&] {
            std::lock_guard lock(m_mutex);
            return answer_read(reader.since, reader.slice, reader.with_kept);
        }();
        reader.answer(std::move(reply));
    }
}

void StoreHost::read(std::optional<std::uint64_t> since, Answer answer, std::optional<Slice> slice, bool with_kept) {
    // An empty `since` also compares unequal to 0, so a slice of the plain form is refused too.
    // With a count of 3 the indexes 0, 1 and 2 pass and 3 is refused.
    if (slice && (since != 0u || slice->count == 0 || slice->count > most_slices || slice->index >= slice->count)) {
        return answer(fail("a slice needs `since` 0 and a piece from 0 to below a count from 1 to 64"));
    }
    Result<Json> reply;
    {
        std::lock_guard lock(m_mutex);
        if (!m_loaded) {
            m_readers.push_back({since, std::move(answer), with_kept, slice});
            return;
        }
        reply = answer_read(since, slice, with_kept);
    }
    answer(std::move(reply));
}

Result<Json> StoreHost::answer_read(std::optional<std::uint64_t> since, std::optional<Slice> slice, bool with_kept) {
    Json kept = Json::array();
    if (with_kept && since) {
        for (const auto& copy : m_kept) {
            if (copy.claimed == 0) kept.push_back(Json::array({copy.name, *copy.text}));
        }
    }
    Json reply;
    if (m_load_error && m_revision == 0) {
        // The notes of a kept copy count for more than the reason the current file did not open.
        if (kept.empty()) return fail(*m_load_error);
        reply = Json{{"revision", 0}, {"text", nullptr}};
    } else {
        reply = read_reply(since, slice);
    }
    if (!kept.empty()) reply["kept"] = std::move(kept);
    // A page that starts while writes fail learns it before its own first write does.
    if (with_kept && since && m_failure) reply["unsaved"] = *m_failure;
    // Told once, to the first page that starts: the user hears of it in one window.
    if (with_kept && since && m_damaged && !m_damaged_told) {
        reply["damaged"] = Json{{"copy", m_damaged->copy}, {"previous", m_damaged->previous}};
        m_damaged_told = true;
    }
    return reply;
}

std::vector<StoreHost::Text> StoreHost::current_pieces() const {
    // Copies pointers, not texts, so the lock is held briefly. Writes put new strings in place of
    // the old ones and do not alter them, so the list stays a true picture of its revision after
    // the lock is gone. `at` relies on each name in `m_order` having its note, which `write_parts`
    // checks.
    std::vector<Text> made;
    made.reserve(m_order.size() + 2);
    made.push_back(m_before);
    for (const auto& id : m_order) made.push_back(m_notes.at(id).text);
    made.push_back(m_after);
    return made;
}

void StoreHost::put_notes(Json& reply, std::size_t first, std::size_t last, bool from_start, bool to_end) const {
    std::vector<Text> pieces;
    pieces.reserve(last - first + 2);
    // An empty text stands in when `before` is not wanted, because `assemble` takes the first and
    // last pieces as the outside text and puts commas only between those in the middle.
    pieces.push_back(from_start ? m_before : std::make_shared<const std::string>());
    // With a `before` of 10 units, notes of 5 and 7 and an `after` of 3 the sizes read "10,5,7,3";
    // a middle slice with the same notes reads "0,5,7,0". The joining commas are not counted.
    std::string sizes = std::to_string(from_start ? utf16_length(*m_before) : 0);
    Json names = Json::array();
    for (std::size_t i = first; i < last; ++i) {
        const Note& note = m_notes.at(m_order[i]);
        pieces.push_back(note.text);
        names.push_back(m_order[i]);
        sizes += ',' + std::to_string(note.units);
    }
    pieces.push_back(to_end ? m_after : std::make_shared<const std::string>());
    sizes += ',' + std::to_string(to_end ? utf16_length(*m_after) : 0);
    reply["text"] = assemble(pieces);
    reply["split"] = Json{{"order", names.dump()}, {"sizes", std::move(sizes)}};
}

Json StoreHost::read_reply(std::optional<std::uint64_t> since, std::optional<Slice> slice) const {
    if (!since) {
        if (!m_has_parts) return m_whole ? Json(*m_whole) : Json(nullptr);
        return Json(assemble(current_pieces()));
    }
    Json reply = Json::object();
    reply["revision"] = m_revision;
    // Zero is kept out because it means that the caller holds nothing, even while the host itself
    // is still at revision 0.
    if (*since == m_revision && *since != 0) return reply;
    // With `m_revision` 7 and `m_whole_at` 5, a `since` of 5 or 6 goes on to the differences
    // below, while 4 or 9 gets everything: notes dropped by a whole write leave no trace to
    // report, and 9 was not given out in this run.
    if (!m_has_parts || *since > m_revision || *since < m_whole_at || *since == 0) {
        if (!m_has_parts) {
            if (slice && slice->index > 0) return reply;
            reply["text"] = m_whole ? Json(*m_whole) : Json(nullptr);
            return reply;
        }
        // The caller holds nothing of these parts: the whole text, which crosses to the page as one script text,
        // with where it is cut (a list of thousands of pairs would cross as JSON text, escaped and parsed again).
        if (!slice) {
            put_notes(reply, 0, m_order.size(), true, true);
            return reply;
        }
        // Ten notes in four pieces are cut as 0-2, 2-5, 5-7 and 7-10, the end excluded. Each end
        // is the next piece's start by the same formula, so no note is lost or sent twice; with
        // fewer notes than pieces some are empty. The comma between the last note of one piece and
        // the first of the next is in neither.
        put_notes(reply, m_order.size() * slice->index / slice->count,
                  m_order.size() * (slice->index + 1) / slice->count, slice->index == 0,
                  slice->index + 1 == slice->count);
        // An object: a list of numbers would make the whole reply cross as JSON text.
        reply["slice"] = Json{{"index", slice->index}, {"count", slice->count}};
        return reply;
    }
    // The two texts share one stamp, so both are sent even when one of them changed.
    if (m_outside_changed > *since) {
        reply["before"] = *m_before;
        reply["after"] = *m_after;
    }
    if (m_order_changed > *since) reply["order"] = m_order;
    Json notes = Json::array();
    for (const auto& id : m_order) {
        const Note& note = m_notes.at(id);
        if (note.changed > *since) notes.push_back(Json::array({id, *note.text}));
    }
    // Sent even when empty, as after a write that only reordered or removed notes; a removed note
    // shows by its absence from `order`.
    reply["notes"] = std::move(notes);
    return reply;
}

std::uint64_t StoreHost::accept(const std::string& writer, bool parts, Answer answer) {
    const std::uint64_t revision = ++m_revision;
    // The run starts at the revision before the writer's first in an unbroken series. If another
    // page wrote 4 and this one then 5 and 6, the start is 4, and `write_parts` takes a `base` of
    // 4, 5 or 6 from it. An empty writer starts a new run each time.
    if (writer.empty() || writer != m_last_writer) m_run_start = revision - 1;
    m_last_writer = writer;
    // Queued under the lock that raised the revision, so the writer thread cannot finish this
    // revision without finding its waiter.
    m_waiters.push_back({revision, parts, std::move(answer)});
    return revision;
}

void StoreHost::write_whole(std::string text, Answer answer) {
    std::uint64_t revision = 0;
    {
        std::lock_guard lock(m_mutex);
        m_has_parts = false;
        m_order.clear();
        m_notes.clear();
        m_before.reset();
        m_after.reset();
        m_whole = std::make_shared<const std::string>(std::move(text));
        revision = accept("", false, std::move(answer));
        // Puts later reads with an older `since` on the path that sends everything, even once the
        // document is held in parts again.
        m_whole_at = revision;
    }
    m_wake.notify_all();
    if (m_options.announce) m_options.announce(Json{{"revision", revision}, {"writer", nullptr}});
}

void StoreHost::write_parts(const Json& parts, Answer answer) {
    if (!parts.is_object()) return answer(refuse("not an object"));
    const auto writer = parts.find("writer");
    if (writer == parts.end() || !writer->is_string() || writer->get_ref<const std::string&>().empty()) {
        return answer(refuse("`writer` is not a text"));
    }
    std::optional<std::uint64_t> base;
    if (const auto found = parts.find("base"); found != parts.end()) {
        if (!found->is_number_unsigned()) return answer(refuse("`base` is not a revision"));
        base = found->get<std::uint64_t>();
    }
    auto before = optional_text(parts, "before");
    if (!before) return answer(refuse(before.error()));
    auto after = optional_text(parts, "after");
    if (!after) return answer(refuse(after.error()));
    std::optional<std::vector<std::string>> order;
    if (const auto found = parts.find("order"); found != parts.end()) {
        if (!found->is_array()) return answer(refuse("`order` is not a list"));
        order.emplace();
        order->reserve(found->size());
        std::unordered_set<std::string_view> seen;
        for (const auto& id : *found) {
            if (!id.is_string()) return answer(refuse("`order` holds something other than texts"));
            if (!seen.insert(id.get_ref<const std::string&>()).second) return answer(refuse("`order` repeats a note"));
            order->push_back(id.get<std::string>());
        }
    }
    // Pairs rather than an object: the host's JSON objects keep their keys in order and look them up
    // one by one, which thousands of notes would make slow.
    std::unordered_map<std::string_view, const std::string*> sent;
    if (const auto found = parts.find("notes"); found != parts.end()) {
        if (!found->is_array()) return answer(refuse("`notes` is not a list"));
        sent.reserve(found->size());
        for (const auto& pair : *found) {
            if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
                return answer(refuse("`notes` holds something other than pairs of texts"));
            }
            sent.insert_or_assign(pair[0].get_ref<const std::string&>(), &pair[1].get_ref<const std::string&>());
        }
    }
    std::vector<std::string_view> kept;
    if (const auto found = parts.find("kept"); found != parts.end()) {
        if (!found->is_array()) return answer(refuse("`kept` is not a list"));
        for (const auto& name : *found) {
            if (!name.is_string()) return answer(refuse("`kept` holds something other than texts"));
            kept.push_back(name.get_ref<const std::string&>());
        }
    }
    if (!base && (!before->has_value() || !after->has_value() || !order)) {
        return answer(refuse("a whole document needs `before`, `after` and `order`"));
    }

    const std::string& who = writer->get_ref<const std::string&>();
    std::uint64_t revision = 0;
    {
        std::lock_guard lock(m_mutex);
        if (base) {
            const bool current =
                *base == m_revision || (who == m_last_writer && *base >= m_run_start && *base <= m_revision);
            if (!m_has_parts || !current) return answer(fail(std::string(stale_store_parts)));
        }
        const std::vector<std::string>& new_order = order ? *order : m_order;
        for (const auto& id : new_order) {
            if (!sent.contains(id) && (!base || !m_notes.contains(id))) {
                return answer(refuse("no text for the note " + id));
            }
        }
        const std::uint64_t next = m_revision + 1;
        if (!base) {
            m_notes.clear();
            m_whole.reset();
            m_whole_at = next;
            m_has_parts = true;
        }
        if (before->has_value() || after->has_value()) {
            if (before->has_value()) m_before = std::make_shared<const std::string>(std::move(**before));
            if (after->has_value()) m_after = std::make_shared<const std::string>(std::move(**after));
            m_outside_changed = next;
        }
        if (order) {
            std::unordered_set<std::string_view> kept(order->begin(), order->end());
            std::erase_if(m_notes, [&](const auto& entry) { return !kept.contains(entry.first); });
            m_order = std::move(*order);
            m_order_changed = next;
        }
        if (!sent.empty()) {
            const std::unordered_set<std::string_view> in_order(m_order.begin(), m_order.end());
            for (const auto& [id, text] : sent) {
                // A text for a note the order does not hold has nowhere to go.
                if (!in_order.contains(id)) continue;
                m_notes[std::string(id)] = made_note(*text, next);
            }
        }
        revision = accept(who, true, std::move(answer));
        // Names of copies this host did not offer are ignored: only an offered copy is ever renamed.
        for (auto& copy : m_kept) {
            if (copy.claimed == 0 && std::find(kept.begin(), kept.end(), copy.name) != kept.end()) {
                copy.claimed = revision;
            }
        }
    }
    m_wake.notify_all();
    if (m_options.announce) m_options.announce(Json{{"revision", revision}, {"writer", who}});
}

std::string StoreHost::assemble(const std::vector<Text>& pieces) const {
    // pieces: before, the notes in order, after.
    std::size_t size = 0;
    for (const auto& piece : pieces) size += piece->size() + 1;
    std::string text;
    text.reserve(size);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // For the pieces "[", "a", "b" and "]" only index 2 passes, which gives "[a,b]". Without
        // notes the two outer texts are joined directly.
        if (i > 1 && i + 1 < pieces.size()) text += ',';
        text += *pieces[i];
    }
    return text;
}

void StoreHost::log(const std::string& line) const {
    if (m_options.log) return m_options.log(line);
    std::fprintf(stderr, "KORVANEL: %s\n", line.c_str());
}

void StoreHost::take_in(std::string text, std::optional<DocumentSplit> split) {
    std::vector<Waiter> refused;
    std::uint64_t revision = 0;
    {
        std::lock_guard lock(m_mutex);
        revision = ++m_revision;
        // No caller's base reaches past it: every page reads it and puts its own changes on top.
        m_last_writer.clear();
        m_run_start = revision - 1;
        m_notes.clear();
        m_order.clear();
        m_has_parts = split.has_value();
        if (split) {
            m_whole.reset();
            m_before = std::make_shared<const std::string>(std::move(split->before));
            m_after = std::make_shared<const std::string>(std::move(split->after));
            for (auto& [name, note] : split->notes) {
                m_notes[name] = made_note(std::move(note), revision);
                m_order.push_back(std::move(name));
            }
            m_outside_changed = m_order_changed = revision;
        } else {
            m_before.reset();
            m_after.reset();
            m_whole = std::make_shared<const std::string>(std::move(text));
        }
        m_whole_at = revision;
        m_attempted = m_written = revision;  // it is what the file holds
        refused.swap(m_waiters);
    }
    log("another copy of the program replaced the app store; its document is taken in and the pages' changes go on "
        "top of it");
    if (m_options.announce) m_options.announce(Json{{"revision", revision}, {"writer", nullptr}});
    // As a write on a stale base is refused: the page reads what is there now and sends its changes again.
    for (auto& waiter : refused) waiter.answer(fail(std::string(stale_store_parts)));
}

Result<Json> StoreHost::write_over_store(const std::filesystem::path& folder, const std::string& document,
                                         std::uint64_t revision) {
    // Other copies of the program lock the folder too, so none replaces the file between the look below and the
    // rename. A folder that cannot be locked is written all the same.
    const auto locked = lock_folder(folder);
    if (const FileIdentity now = identity_of(folder / "store.json"); now.exists && now != m_known) {
        // Another copy of the program replaced the file since this host read or wrote it: its document is not
        // written over, it is taken in for the pages to merge with theirs note by note.
        StoredFile outside = inspect_app_store(folder, *m_protector);
        if (outside.condition == StoreCondition::usable && outside.answer && outside.answer->is_string() &&
            !outside.answer->get_ref<const std::string&>().empty()) {
            m_known = outside.identity;
            if (!m_tried_at_end) {
                take_in(std::move(outside.answer->get_ref<std::string&>()), std::move(outside.split));
                return Json(nullptr);
            }
            // Ending, with no page left to merge: this document waits beside it for the next start's page.
            auto kept = keep_unmerged_store(folder, *m_protector, document, *m_options.operations);
            if (!kept) return fail(kept.error());
            log("another copy of the program replaced the app store as this one ended; this one's document is kept "
                "as " +
                *kept + " and its notes join the store at the next start");
            return Json(nullptr);
        }
        // What cannot be taken in is kept aside first, as a stored file that did not open is.
        m_stored_condition = outside.condition;
        m_stored_reason = std::move(outside.reason);
    }
    if (m_stored_condition != StoreCondition::usable) {
        // What the page could not take is the user's all the same: it never goes under a write.
        auto kept = keep_store_aside(folder, m_stored_condition, *m_options.operations);
        if (!kept) return fail("could not keep the unreadable store aside: " + kept.error());
        if (!kept->empty()) {
            log("the stored app store cannot be read (" + m_stored_reason + "); it is kept as " + *kept +
                (m_stored_condition == StoreCondition::unopened
                     ? ", and its notes come back at a start where its key is at hand"
                     : ", untouched"));
        }
        m_stored_condition = StoreCondition::usable;
    }
    FileIdentity made;
    auto written = write_app_store(folder, *m_protector, document, *m_options.operations, &made);
    if (!written) return written;
    m_known = made;
    std::vector<std::string> taken;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& copy : m_kept) {
            if (copy.claimed != 0 && copy.claimed <= revision) taken.push_back(copy.name);
        }
        std::erase_if(m_kept, [&](const Kept& copy) { return copy.claimed != 0 && copy.claimed <= revision; });
    }
    for (const auto& name : taken) {
        // A copy that cannot be renamed is offered again at the next start; taking it twice loses nothing.
        if (auto retired = retire_kept_store(folder, name, *m_options.operations)) {
            log("the notes of " + name + " are back in the app store; the file is kept as " + *retired);
        }
    }
    return written;
}

void StoreHost::note_outcome(const Result<Json>& written, std::uint64_t revision) {
    std::optional<Json> told;
    {
        std::lock_guard lock(m_mutex);
        if (written) {
            m_written = std::max(m_written, revision);
            if (m_failure) told = Json{{"saved", true}};
            m_failure.reset();
            m_pause = std::chrono::milliseconds(0);
        } else {
            if (m_failure != written.error()) told = Json{{"saved", false}, {"reason", written.error()}};
            m_failure = written.error();
            m_pause = std::clamp(m_pause * 2, m_options.first_retry, m_options.last_retry);
            m_retry_at = std::chrono::steady_clock::now() + m_pause;
        }
    }
    if (!written && m_tried_at_end) {
        log("the app store could not be written before the program ended (" + written.error() + ")");
    }
    if (told && m_options.saving) m_options.saving(std::move(*told));
}

void StoreHost::run() {
    pthread_setname_np(pthread_self(), "korvanel-store");
    {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [&] { return m_begun || m_stopping; });
        if (!m_begun && m_revision == 0) return;  // ended before it began: nothing to read or write
    }
    load();
    for (;;) {
        std::uint64_t revision = 0;
        std::string text;
        Text whole;
        std::vector<Text> pieces;
        {
            std::unique_lock lock(m_mutex);
            // A failed write is tried again once its pause is over; a new revision or the end does not wait for it.
            const auto due = [&] {
                return m_stopping || m_revision > m_attempted ||
                       (m_failure && std::chrono::steady_clock::now() >= m_retry_at);
            };
            if (m_failure) {
                m_wake.wait_until(lock, m_retry_at, due);
            } else {
                m_wake.wait(lock, due);
            }
            if (!due()) continue;
            if (m_stopping) {
                // What is not on disk yet gets one more write at the end, failed or not.
                if (m_written >= m_revision || m_tried_at_end) return;
                m_tried_at_end = true;
            }
            revision = m_attempted = m_revision;
            if (m_has_parts) {
                pieces = current_pieces();
            } else {
                whole = m_whole;
            }
        }
        // The text is put together and sealed outside the lock: the UI thread never waits for it.
        if (!pieces.empty()) text = assemble(pieces);
        const std::string& document = whole ? *whole : text;
        auto folder = folder_and_protector();
        Result<Json> written =
            folder ? write_over_store(*folder, document, revision) : Result<Json>(fail(folder.error()));
        note_outcome(written, revision);
        std::vector<Waiter> done;
        {
            std::lock_guard lock(m_mutex);
            auto waiting = std::stable_partition(m_waiters.begin(), m_waiters.end(),
                                                 [&](const Waiter& w) { return w.revision > revision; });
            std::move(waiting, m_waiters.end(), std::back_inserter(done));
            m_waiters.erase(waiting, m_waiters.end());
        }
        for (auto& waiter : done) {
            if (!written) {
                waiter.answer(fail(written.error()));
            } else if (waiter.parts) {
                // Its own revision: the caller's next base. Newer ones reach it by the event.
                waiter.answer(Json{{"revision", waiter.revision}});
            } else {
                waiter.answer(Json(nullptr));
            }
        }
    }
}

}  // namespace korvanel::storage
