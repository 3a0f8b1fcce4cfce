/*
 * Compares lists of cloud records through hash maps keyed by cloud path, and replays a change log
 * over the cached ones. The local scan and the backup scan each have two forms that share one
 * helper and differ in the test handed to it: size and time, or size and MD5. The replay keeps the
 * cached records as they were before the log and builds its state in the caller's four containers,
 * so an entry is judged by what earlier entries left there. Entries must therefore come in the
 * order the changes happened.
 */
#include "cloud/scan_api_impl.h"

#include <functional>
#include <string>
#include <unordered_map>
#include <utility>

#include "fs.h"
#include "string_utils.h"

namespace qor {

namespace {

using files = scan_api::files;
using file_map = std::unordered_map<std::string, std::unique_ptr<cloud_file>>;
// (the record being scanned, the record it is compared with) -> whether the file changed.
using changed_test = std::function<bool(const cloud_file&, const cloud_file&)>;

// Moves the records into a map keyed by `key_of`; a later record replaces an earlier one.
file_map take_into_map(files& records,
                       const std::function<std::string(const cloud_file&)>& key_of) {
  file_map map;
  for (std::unique_ptr<cloud_file>& record : records) {
    if (!record) continue;
    std::string key = key_of(*record);
    map[std::move(key)] = std::move(record);
  }
  // The moves left null pointers behind; clearing them hands the caller an empty list.
  records.clear();
  return map;
}

std::string cloud_path_key(const cloud_file& record) { return record.cloud_path.str(); }

// Drops the first three components, so "ann/pc/monday/home/a.txt" gives "home/a.txt" and backups
// under different labels share a key.
std::string backup_tail_key(const cloud_file& record) {
  return after_nth(record.cloud_path.str(), '/', 3);
}

// Equal times count as unchanged, and so does a scanned file of the same size that is older than
// its reference.
bool changed_by_time(const cloud_file& scanned, const cloud_file& reference) {
  return scanned.size != reference.size || scanned.modified > reference.modified;
}

// The test keeps a reference to `fs`, so it must not outlive it; the callers below use it within a
// single call.
changed_test changed_by_md5(fs& fs) {
  return [&fs](const cloud_file& scanned, const cloud_file& reference) {
    // The size is checked first so that only same-sized files are hashed.
    return scanned.size != reference.size ||
           !is_equal_ignore_case(fs.get_md5(scanned.local_path), reference.md5);
  };
}

// Walks the cloud list and strikes each path it finds off the local map. What is left in the map
// at the end has no cloud record and is new.
void local_changes(task& owner, files& local, files& cloud, files& to_upload, files& missing,
                   const changed_test& changed) {
  // Clears a request left from an earlier scan; only a stop set after this line ends the scan. A
  // stopped scan returns with `local` already emptied and the outputs partly filled.
  owner.stop = false;
  file_map by_path = take_into_map(local, cloud_path_key);
  for (std::unique_ptr<cloud_file>& record : cloud) {
    if (owner.stop) return;
    if (!record) continue;
    auto found = by_path.find(record->cloud_path.str());
    if (found == by_path.end()) {
      missing.push_back(std::move(record));
      continue;
    }
    // A changed file is queued as its cloud record, a new one further down as its local record.
    if (changed(*found->second, *record)) to_upload.push_back(std::move(record));
    // Erased whether changed or not, or the loop below would upload the file as new.
    by_path.erase(found);
  }
  // The map gives these in no particular order.
  for (auto& entry : by_path) {
    if (owner.stop) return;
    to_upload.push_back(std::move(entry.second));
  }
  cloud.clear();
}

// Links a new file when the previous backup has the same tail path and `changed` finds no
// difference; otherwise uploads it.
void previous_backup(task& owner, files& new_files, files& previous, files& to_upload,
                     scan_api::link_pairs& links, uint64_t& linked_bytes,
                     const changed_test& changed) {
  owner.stop = false;
  file_map by_tail = take_into_map(previous, backup_tail_key);
  // Set afresh for this scan, unlike the lists, which are appended to.
  linked_bytes = 0;
  for (std::unique_ptr<cloud_file>& record : new_files) {
    if (!record) continue;
    auto found = by_tail.find(backup_tail_key(*record));
    // The order matters: `changed` may dereference `found` only once it is known not to be the
    // end.
    if (found == by_tail.end() || changed(*record, *found->second)) {
      to_upload.push_back(std::move(record));
      continue;
    }
    // The previous record stays: several new files may link to it.
    links.emplace_back(found->second->cloud_path.str(), record->cloud_path.str());
    // The test has already found both sizes equal, so this is also the size of the previous file.
    linked_bytes += record->size;
  }
  new_files.clear();
}

// One replay of the change log over the cached records.
class log_replay {
 public:
  // Empties `cached` and keeps references to the four results, which must outlive the replay.
  // Whatever they already hold takes part in it.
  log_replay(files& cached, scan_api::path_set& added, scan_api::path_set& removed,
             scan_api::path_map& moved, scan_api::path_map& copied)
      : cached_(take_into_map(cached, cloud_path_key)),
        added_(added),
        removed_(removed),
        moved_(moved),
        copied_(copied) {}

  void apply(c_LogActions action, uint64_t date, const std::string& item,
             const std::string& destination) {
    switch (action) {
      case log_new_file:
        new_file(date, item);
        break;
      case log_remove:
        // The entry names every removed path, ","-separated.
        for (const std::string& piece : explode_str(item, ',')) {
          if (!piece.empty()) remove(date, piece);
        }
        break;
      case log_copy:
        copy(date, item, destination);
        break;
      case log_move:
        move(date, item, destination);
        break;
      default:
        break;
    }
  }

 private:
  // The cache already shows a change made at `date`.
  bool newer(const std::string& p, uint64_t date) const {
    auto found = cached_.find(p);
    return found != cached_.end() && found->second->modified >= date;
  }
  // Not the opposite of `newer`: for a path outside the cache both are false. With a cached time
  // of 100, an entry dated 100 is `newer` and one dated 101 is `older`.
  bool older(const std::string& p, uint64_t date) const {
    auto found = cached_.find(p);
    return found != cached_.end() && found->second->modified < date;
  }

  // An entry the cache already reflects is skipped. Otherwise the path counts as added, and what
  // earlier entries said about it is dropped.
  void new_file(uint64_t date, const std::string& item) {
    if (newer(item, date)) return;
    added_.insert(item);
    removed_.erase(item);
    moved_.erase(item);
    copied_.erase(item);
  }

  // Only a path in the cache is reported as removed; a file both added and removed within the log
  // leaves no trace.
  void remove(uint64_t date, const std::string& item) {
    if (older(item, date)) removed_.insert(item);
    auto source = moved_.find(item);
    // Removing a moved file means removing its cached original: after a -> b, removing b reports
    // a. If a was added again since, it is a new file and stays.
    if (source != moved_.end() && added_.count(source->second) == 0) {
      removed_.insert(source->second);
    }
    added_.erase(item);
    moved_.erase(item);
    copied_.erase(item);
  }

  void copy(uint64_t date, const std::string& item, const std::string& destination) {
    if (newer(destination, date)) return;
    auto copy_source = copied_.find(item);
    // The source is in the cache, so the destination can be made from it.
    if (older(item, date)) {
      copied_[destination] = item;
      added_.erase(destination);
      removed_.erase(destination);
      moved_.erase(destination);
    } else if (copy_source != copied_.end()) {
      // A copy of a copy points at the first source: a -> b, then b -> c gives c the source a. It
      // is read out first because the insert may rehash and invalidate the iterator.
      path source = copy_source->second;
      copied_[destination] = std::move(source);
      moved_.erase(destination);
      added_.erase(destination);
      removed_.erase(destination);
    } else {
      // No cached source is known, so the destination counts as a new file.
      add_only(destination);
    }
  }

  // Tries the origins of `item` in turn: the cache, an earlier move, an earlier copy, and last a
  // plain addition.
  void move(uint64_t date, const std::string& item, const std::string& destination) {
    if (newer(destination, date)) return;
    if (older(item, date)) {
      // The log replaced the cached file before moving it, so the cached content is no use at the
      // destination: that is added and the old path removed.
      if (added_.count(item) != 0) {
        added_.insert(destination);
        removed_.insert(item);
        added_.erase(item);
        moved_.erase(destination);
        removed_.erase(destination);
        copied_.erase(destination);
      } else {
        moved_[destination] = item;
        added_.erase(destination);
        removed_.erase(destination);
        copied_.erase(destination);
      }
      return;
    }
    auto move_source = moved_.find(item);
    if (move_source != moved_.end()) {
      // Joins chained moves: a -> b, then b -> c leaves only c with source a. The source is copied
      // out before the erase destroys it.
      path source = move_source->second;
      moved_.erase(move_source);
      moved_[destination] = std::move(source);
      return;
    }
    auto copy_source = copied_.find(item);
    if (copy_source != copied_.end()) {
      // Moving a copy only renames its destination; the source stays where it was.
      path source = copy_source->second;
      copied_.erase(copy_source);
      copied_[destination] = std::move(source);
      return;
    }
    added_.erase(item);
    add_only(destination);
  }

  void add_only(const std::string& p) {
    added_.insert(p);
    removed_.erase(p);
    moved_.erase(p);
    copied_.erase(p);
  }

  // Never updated during the replay, so its times are those from before the log.
  file_map cached_;
  scan_api::path_set& added_;
  scan_api::path_set& removed_;
  scan_api::path_map& moved_;
  scan_api::path_map& copied_;
};

}  // namespace

void scan_api_impl::scan_for_local_changes(files& local, files& cloud, files& to_upload,
                                           files& missing) {
  local_changes(*this, local, cloud, to_upload, missing, changed_by_time);
}

void scan_api_impl::scan_for_local_changes(fs& fs, files& local, files& cloud, files& to_upload,
                                           files& missing) {
  local_changes(*this, local, cloud, to_upload, missing, changed_by_md5(fs));
}

void scan_api_impl::scan_for_cloud_changes(files& cached, log_entries& entries, path_set& added,
                                           path_set& removed, path_map& moved, path_map& copied) {
  // Owns the cached records from here on and frees them on return.
  log_replay replay(cached, added, removed, moved, copied);
  for (const auto& [action, date, item, destination] : entries) {
    replay.apply(action, date, item, destination);
  }
}

void scan_api_impl::scan_with_previous_backup(files& new_files, files& previous, files& to_upload,
                                              link_pairs& links, uint64_t& linked_bytes) {
  previous_backup(*this, new_files, previous, to_upload, links, linked_bytes, changed_by_time);
}

void scan_api_impl::scan_with_previous_backup(fs& fs, files& new_files, files& previous,
                                              files& to_upload, link_pairs& links,
                                              uint64_t& linked_bytes) {
  previous_backup(*this, new_files, previous, to_upload, links, linked_bytes, changed_by_md5(fs));
}

}  // namespace qor
