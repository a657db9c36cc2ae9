// The directory junctions of the Java launcher's classpath jar, kept in one
// directory per run under the junction base directory.
//
// Runs of one launcher may overlap (a test runner shards a test over several
// processes of the same binary). Each run therefore owns a run directory,
// BASE\ID, and holds the lock file BASE\ID.lock open for as long as it lives:
// unshared, so that no other run can delete it, and deleted on close, so that
// it goes with its run however the run ends. A run directory without a live
// lock file belongs to a run that has ended; before a run makes junctions it
// removes such directories (never those of live runs), and after its JVM has
// exited it removes its own. The lock file lies beside the run directory, not
// in it, and is made first, so that a run directory never exists unlocked
// while its run is alive.
#ifndef KELVO_LAUNCHER_JUNCTION_RUNS_H_
#define KELVO_LAUNCHER_JUNCTION_RUNS_H_

#include <memory>
#include <string>

#include "src/main/native/windows/file.h"

namespace kelvo {
namespace launcher {

// The run's open lock file: a handle owner, defined where it is used so that
// windows.h stays out of this header and the launchers that include it.
struct JunctionRunLock;

class JunctionRun {
 public:
  JunctionRun();
  ~JunctionRun();
  JunctionRun(const JunctionRun&) = delete;
  JunctionRun& operator=(const JunctionRun&) = delete;

  // Makes the base directory (absolute and normalized) and a locked run
  // directory in it. A base that is a junction, a link or not a directory
  // ends the run with a message: it is never worked in. Any other failure
  // is not reported here: it shows only when a junction is needed
  // (AddJunction).
  void Start(const std::wstring& base_dir);
  bool started() const;
  // The run directory: BASE\ID.
  const std::wstring& path() const { return path_; }
  // ID, ten lower-case letters or digits, unique among live runs.
  const std::wstring& id() const { return id_; }
  // Creates the next numbered junction (0, 1, ...) in the run directory,
  // leading to `target`, and gives its path. False and an error text when it
  // cannot.
  bool AddJunction(const std::wstring& target, std::wstring* junction,
                   std::wstring* error);
  // Removes the junctions in the run directory, the directory, its lock
  // file, and the base directory when no other run uses it (and it is still
  // a plain directory). Reports failures and goes on.
  void Finish();

 private:
  std::wstring base_dir_;
  std::wstring path_;
  std::wstring id_;
  std::unique_ptr<JunctionRunLock> lock_;
  unsigned long start_error_ = 0;  // the Windows error of a failed Start
  unsigned junction_count_ = 0;
};

// The text for a failed result of CreateJunction that comes without a text
// of its own (those that are no system error), naming the junction.
std::wstring JunctionResultText(native::JunctionResult result,
                                const std::wstring& junction);

// Why a junction beside the launcher cannot lead to `target`, given the
// GetDriveTypeW types of the launcher's drive and the target's; empty when
// it can. The system does not follow a junction to a network drive, and one
// on a share is followed by the server, to its own drives: either way the
// JVM would fail later, with a class it cannot find.
std::wstring JunctionDriveProblem(unsigned launcher_drive_type,
                                  unsigned target_drive_type,
                                  const std::wstring& target);

// Whether a failure to make a run's lock file may pass, so that Start tries
// again (a bounded number of times): another run took the name, a run that
// ended removed the base directory meanwhile, or that removal is pending
// while a third run still has the directory open.
bool IsPassingStartError(unsigned long error);

// The files that a run writes beside the launcher are named after its id,
// LAUNCHER_BASE-ID followed by one of these, so that the sweep finds those
// of a run that was killed.
extern const wchar_t kJarManifestSuffix[];
extern const wchar_t kClasspathJarSuffix[];

// Removes, under the base directory, the run directories of runs that have
// ended, with the junctions in them, and lock files left without their
// directory; and, beside the launcher, the files of those runs (see above).
// Only names of the shape that Start makes are touched, and a base that is a
// junction, a link or not a directory is not looked into. Reports failures
// and goes on.
void RemoveEndedJunctionRuns(const std::wstring& base_dir,
                             const std::wstring& launcher_base);

}  // namespace launcher
}  // namespace kelvo

#endif  // KELVO_LAUNCHER_JUNCTION_RUNS_H_
