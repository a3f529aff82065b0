#pragma once

// The tests' side of a real PostgreSQL server: the throwaway cluster that ctest starts
// (tests/pgsql/cluster.sh, a fixture around these tests), databases of their own in it, the
// program and psql run as a user would, and the rows read back through libpq.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace korvelin::testing {

// The shell's quoting of one word.
inline std::string Quoted(const std::string& word) {
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A command's exit status and what it wrote on standard error.
struct Ran {
  int status = -1;
  std::string errors;
};

// Runs `command` (a shell command line) with standard error caught.
inline Ran Shell(const std::string& command) {
  const std::filesystem::path errors =
      std::filesystem::temp_directory_path() /
      ("kvpg-err-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand()));
  const int raw = std::system((command + " 2>" + Quoted(errors.string())).c_str());
  Ran ran;
  ran.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  std::ifstream in(errors);
  std::stringstream text;
  text << in.rdbuf();
  ran.errors = text.str();
  std::filesystem::remove(errors);
  return ran;
}

// The program under test, its arguments quoted.
inline std::string Korvelin(const std::vector<std::string>& args) {
  std::string line = Quoted(KORVELIN_PROGRAM);
  for (const std::string& a : args) line += " " + Quoted(a);
  return line;
}

// The URI of database `db` of the cluster in `dir` for `user`.
inline std::string Uri(const std::string& db, const std::string& dir = KORVELIN_PG_DIR,
                       const std::string& user = "postgres") {
  return "postgresql:///" + db + "?host=" + dir + "&user=" + user;
}

// Rows as text, a null as nullopt.
using Row = std::vector<std::optional<std::string>>;

// One connection, for the tests' own statements and queries.
class Session {
 public:
  explicit Session(const std::string& uri) : conn_(PQconnectdb(uri.c_str())) {
    if (PQstatus(conn_) != CONNECTION_OK) {
      ADD_FAILURE() << "cannot connect to " << uri << ": " << PQerrorMessage(conn_);
    }
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
  }
  ~Session() { PQfinish(conn_); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The rows of `sql`; a failure fails the test.
  std::vector<Row> Query(const std::string& sql, std::vector<std::string>* names = nullptr) {
    PGresult* result = PQexec(conn_, sql.c_str());
    std::vector<Row> rows;
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
      ADD_FAILURE() << sql << ": " << PQresultErrorMessage(result);
    }
    for (int r = 0; r < PQntuples(result); ++r) {
      Row row;
      for (int c = 0; c < PQnfields(result); ++c) {
        if (PQgetisnull(result, r, c)) {
          row.emplace_back();
        } else {
          row.emplace_back(std::string(PQgetvalue(result, r, c),
                                       static_cast<std::size_t>(PQgetlength(result, r, c))));
        }
      }
      rows.push_back(std::move(row));
    }
    if (names != nullptr) {
      names->clear();
      for (int c = 0; c < PQnfields(result); ++c) names->emplace_back(PQfname(result, c));
    }
    PQclear(result);
    return rows;
  }

  // The one value of a query of one row and column.
  std::string Value(const std::string& sql) {
    const std::vector<Row> rows = Query(sql);
    if (rows.size() != 1 || rows[0].size() != 1 || !rows[0][0]) return "<no single value>";
    return *rows[0][0];
  }

 private:
  PGconn* conn_;
};

// A database of the test's own in the cluster, made afresh: its URI.
inline std::string FreshDatabase(const std::string& name,
                                 const std::string& dir = KORVELIN_PG_DIR) {
  Session admin(Uri("postgres", dir));
  admin.Query("DROP DATABASE IF EXISTS \"" + name + "\"");
  admin.Query("CREATE DATABASE \"" + name + "\"");
  return Uri(name, dir);
}

inline std::string ClusterScript() { return KORVELIN_SOURCE_DIR "/tests/pgsql/cluster.sh"; }

// A cluster of the test's own, for a test that stops its server: started by the constructor,
// stopped and removed by the destructor, whatever the test's end.
class OwnCluster {
 public:
  explicit OwnCluster(std::string dir) : dir_(std::move(dir)) {
    const Ran started = Shell("bash " + Quoted(ClusterScript()) + " start " + Quoted(dir_));
    EXPECT_EQ(started.status, 0) << started.errors;
  }
  ~OwnCluster() { Shell("bash " + Quoted(ClusterScript()) + " stop " + Quoted(dir_)); }
  OwnCluster(const OwnCluster&) = delete;
  OwnCluster& operator=(const OwnCluster&) = delete;

  void Halt() { Shell("bash " + Quoted(ClusterScript()) + " halt " + Quoted(dir_)); }
  void Resume() {
    const Ran resumed = Shell("bash " + Quoted(ClusterScript()) + " resume " + Quoted(dir_));
    EXPECT_EQ(resumed.status, 0) << resumed.errors;
  }
  const std::string& Dir() const { return dir_; }

 private:
  std::string dir_;
};

}  // namespace korvelin::testing
