// Runs the built tarvolin-cli as a user's script would: in a child process,
// its standard output and error caught in files.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testutil.h"

namespace tv::test {

struct Result {
  int status = -1;  // the exit status, or -1 when a signal ended the program
  std::string out, err;
  long peak_kib = 0;  // the program's peak resident memory
};

// How the program is started.
struct RunAs {
  uid_t uid = 0;          // not 0: the program runs as this user and group
  std::string program;    // another copy of the program, "" for the built one
  std::string stdin_path; // "" for an empty standard input
  std::string stdout_path;  // "" to catch standard output in Result::out
  rlim_t address_space = 0; // not 0: the program's limit of address space, in bytes
  std::string cwd;          // "" for this process's folder
};

// Runs tarvolin-cli with `args`; `dir` holds the caught output meanwhile.
inline Result RunCli(const TempDir& dir, const std::vector<std::string>& args,
                     const RunAs& as = {}) {
  const std::string out_path = as.stdout_path.empty() ? dir / ".stdout" : as.stdout_path;
  const std::string err_path = dir / ".stderr";
  const std::string program = as.program.empty() ? TARVOLIN_CLI : as.program;
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open(as.stdin_path.empty() ? "/dev/null" : as.stdin_path.c_str(), O_RDONLY);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (!as.cwd.empty() && ::chdir(as.cwd.c_str()) != 0) ::_exit(125);
    if (as.address_space != 0) {
      const struct rlimit limit = {as.address_space, as.address_space};
      ::setrlimit(RLIMIT_AS, &limit);
    }
    if (as.uid != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(as.uid) != 0 || ::setuid(as.uid) != 0)) {
      ::_exit(126);
    }
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int wstatus = 0;
  struct rusage usage = {};
  ::wait4(pid, &wstatus, 0, &usage);
  Result r;
  r.peak_kib = usage.ru_maxrss;
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  if (as.stdout_path.empty()) r.out = ReadBytes(out_path);
  r.err = ReadBytes(err_path);
  std::filesystem::remove(out_path);
  std::filesystem::remove(err_path);
  return r;
}

}  // namespace tv::test
