// One process per set of folders (the launcher: one per player's settings
// and data folders, so that two never overwrite each other's settings file or
// install over each other). The first start claims the folders for its whole
// life: an exclusive lock (flock) on "launcher.lock" in each folder, and
// beside it a Unix socket "launcher.sock" (mode 0600) that accepts one
// request only, "front". A later start on the same folders asks the holder
// to bring its window to the front and ends; starts on other folders never
// meet.
//
// The holder listens on the socket of every folder it holds, and a later
// start asks each of them in turn until one answers: a socket may be gone
// (removed by hand, or by a cleaner of old files) or may never have been
// made (a folder the holder could lock but not write).
//
// A holder that no longer answers is closing: the asker waits until the lock
// is free (the process ended) and then runs itself, so a window closed and
// opened again at once does not meet its predecessor. Whatever the holder
// does (frozen, hung, its queue full of silent clients), the asker never
// waits past its patience: it connects without waiting and bounds each
// answer by what is left. The holder, for its part, reads every connection
// as its bytes come, so no silent client holds up a real request.
//
// What stands in the lock file's place and is not a regular file (a planted
// link, a folder, a pipe) is replaced by a new lock file, never passed over;
// when it cannot be, the claim fails with a sentence saying what to remove.
#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <variant>
#include <vector>

#include "base/result.hpp"

namespace vb {

// Another launcher holds the folders and has brought its window to the front.
struct OtherLauncher {};

class FolderClaim {
 public:
  // Brings this launcher's window to the front; false when there is none
  // (not yet, or no longer). Called on the claim's own thread.
  using FrontHandler = std::function<bool()>;

  ~FolderClaim();  // stops answering, removes the sockets, then unlocks
  FolderClaim(const FolderClaim&) = delete;
  FolderClaim& operator=(const FolderClaim&) = delete;

  // Answers every later request with the handler (requests that come in
  // together share one call); until then requests go unanswered and the
  // asker tries again.
  void listen(FrontHandler handler);

  // What claim_folders holds (locks, sockets, the answering thread).
  struct Held;
  explicit FolderClaim(std::unique_ptr<Held> held);

 private:
  std::unique_ptr<Held> held_;
};

using ClaimOutcome = std::variant<std::unique_ptr<FolderClaim>, OtherLauncher>;

// Claims every folder (created with mode 0700 when missing), in order. A
// folder that holds no lock file and where none can be created (a read-only
// disk) is passed over: nothing can be written there by anyone. When another
// launcher holds any, it is asked to come to the front through the socket of
// each folder it holds, in turn, until one answers; a holder that does not
// answer is waited for, up to `patience` in all, after which this fails.
// It fails at once (after a moment's grace for a holder just starting) when
// something other than a socket stands in the place of a held folder's
// socket and no other held folder's socket takes the request.
Result<ClaimOutcome> claim_folders(const std::vector<std::filesystem::path>& folders,
                                   std::chrono::milliseconds patience);

// Asks the holder of `folder` to come to the front: true when it answered
// that it did (within 5 s).
bool ask_to_front(const std::filesystem::path& folder);

}  // namespace vb
