// The pgsql format's faults against a real server: bad values, a table that exists, a refused
// login, a server stopped in the middle of a load, a table that fails part-way on a stream,
// and names the server would cut.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "pgsql/pg_support.h"
#include "support/dbf_builder.h"
#include "support/temp_dir.h"

namespace korvelin::testing {
namespace {

namespace fs = std::filesystem;

// NAME C(6), QTY N(5,0), WHEN D(8): a NUL in a name, numbers no bigint holds, a date that is
// none, and sound values between them.
fs::path BadTable(const TempDir& dir) {
  // The three records feed the value tests below: the first is bad in each field, the second is
  // sound throughout, and the third mixes text that needs escaping with a number too large and a
  // blank date.
  DbfBuilder b;
  b.AddField("NAME", 'C', 6).AddField("QTY", 'N', 5).AddField("WHEN", 'D', 8);
  // The explicit length 4 keeps the NUL and the letter after it; built from the bare literal, the
  // string would end at "an". With the NUL left out, the loaded name is "ann".
  b.AddRecord({std::string("an\0n", 4), "*****", "20231341"});
  b.AddRecord({"bob", "12", "20240229"});
  // A backslash and a tab both have a meaning in COPY's text format, so this name comes back whole
  // only if they are escaped on the way in.
  b.AddRecord({"cy\\\t", "1e999", ""});
  const fs::path path = dir / "stock.dbf";
  b.WriteTo(path);
  return path;
}

// Loads one table by both routes and holds them to the same rows and the same warnings, then
// checks that --strict turns the first bad value into a failure that leaves neither a table nor a
// script.
TEST(PgsqlFaults, BadValuesAreNullWithAWarningOrUnderStrictFailTheTable) {
  TempDir dir;
  const fs::path table = BadTable(dir);
  const std::string db = FreshDatabase("bad_values");
  Session session(db);
  const std::vector<Row> loaded = {{"ann", std::nullopt, std::nullopt},
                                   {"bob", "12", "2024-02-29"},
                                   {"cy\\\t", std::nullopt, std::nullopt}};
  // Directly, then by script into another table.
  const Ran direct = Shell(Korvelin({"convert", "-o", db, table.string()}));
  ASSERT_EQ(direct.status, 0) << direct.errors;
  // Both commands' messages, in a subshell.
  const Ran script = Shell(
      "(" + Korvelin({"convert", "-f", "pgsql", "--table", "scripted", "-o", "-", table.string()}) +
      " | psql -q -X " + Quoted(db) + ")");
  // A pipeline's status is that of its last command, so this is psql's; the converter's own part
  // is judged by its messages below.
  ASSERT_EQ(script.status, 0) << script.errors;
  for (const Ran* ran : {&direct, &script}) {
    // The two are '*****' in record 1 and 1e999 in record 3; only the first is quoted.
    EXPECT_NE(ran->errors.find("2 values do not fit the column's type and are loaded as null "
                               "(first: record 1, field QTY, '*****')"),
              std::string::npos)
        << ran->errors;
    // The count is 1 although two dates load as null: the blank one in record 3 is no bad value
    // and draws no warning.
    EXPECT_NE(ran->errors.find("1 date is not a valid date and loaded as null (first: record 1, "
                               "field WHEN, '20231341')"),
              std::string::npos)
        << ran->errors;
    EXPECT_NE(ran->errors.find("1 text holds NUL bytes, which PostgreSQL text cannot hold; they "
                               "are left out (first: record 1, field NAME)"),
              std::string::npos)
        << ran->errors;
  }
  EXPECT_EQ(session.Query("SELECT * FROM stock"), loaded);
  EXPECT_EQ(session.Query("SELECT * FROM scripted"), loaded);
  // The field's N(5,0) becomes a bigint, and its dBASE type is kept as the column's comment, which
  // col_description reads back.
  EXPECT_EQ(session.Value("SELECT format_type(atttypid, atttypmod) || ' ' || "
                          "col_description(attrelid, attnum) FROM pg_attribute WHERE attrelid = "
                          "'stock'::regclass AND attname = 'QTY'"),
            "bigint N(5,0)");

  // --strict: nothing of the table, and no script.
  const Ran strict =
      Shell(Korvelin({"convert", "--strict", "--table", "strict", "-o", db, table.string()}));
  EXPECT_NE(strict.status, 0);
  EXPECT_NE(strict.errors.find("record 1, field QTY: '*****' does not fit its column (bigint); "
                               "nothing of the table is loaded (--strict)"),
            std::string::npos)
      << strict.errors;
  // to_regclass gives null for a name that does not exist, where a ::regclass cast would raise an
  // error.
  EXPECT_EQ(session.Value("SELECT to_regclass('strict') IS NULL"), "t");
  const Ran strictScript = Shell(Korvelin(
      {"convert", "--strict", "-f", "pgsql", "-o", (dir / "strict.sql").string(), table.string()}));
  EXPECT_NE(strictScript.status, 0);
  EXPECT_FALSE(fs::exists(dir / "strict.sql"));
}

// One table, nums, is carried through the steps in order, so each expected list of rows depends on
// what the step before left. Moving or dropping a step changes the lists after it.
TEST(PgsqlFaults, ATableThatExistsIsLeftAloneUnlessAnOptionSaysWhatToDo) {
  TempDir dir;
  DbfBuilder b;
  b.AddField("N", 'N', 4).AddRecord({"1"}).AddRecord({"2"});
  const fs::path table = dir / "nums.dbf";
  b.WriteTo(table);
  const std::string db = FreshDatabase("existing");
  Session session(db);
  auto load = [&](std::vector<std::string> options) {
    std::vector<std::string> args{"convert", "-o", db};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(table.string());
    return Shell(Korvelin(args));
  };
  // Over no rows string_agg gives null, which Value would report as "<no single value>"; coalesce
  // makes an empty table read as "". The ORDER BY makes two loads read as "1,1,2,2", whatever
  // order the rows are stored in.
  auto rows = [&] {
    return session.Value(
        "SELECT coalesce(string_agg(\"N\"::text, ',' ORDER BY \"N\"), '') FROM nums");
  };
  ASSERT_EQ(load({}).status, 0);
  const Ran refused = load({});
  // The table failed: status 1, its number in its message.
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.errors.find("error 5 ("), std::string::npos) << refused.errors;
  EXPECT_NE(refused.errors.find("the SQL table \"nums\" exists; give --replace, --append or "
                                "--truncate"),
            std::string::npos)
      << refused.errors;
  EXPECT_EQ(rows(), "1,2");
  // By script, psql stops at the same refusal, with nothing done.
  const Ran script = Shell(Korvelin({"convert", "-f", "pgsql", "-o", "-", table.string()}) +
                           " | psql -q -X " + Quoted(db));
  // psql exits with 3 when a script stops at an error under ON_ERROR_STOP. The command line does
  // not set that and -X skips the startup file, so the script has to set it itself.
  EXPECT_EQ(script.status, 3) << script.errors;
  // With no subshell here, only psql's standard error is caught, so the refusal must come from
  // running the script and not from the converter.
  EXPECT_NE(script.errors.find("exists; give --replace"), std::string::npos) << script.errors;
  EXPECT_EQ(rows(), "1,2");

  EXPECT_EQ(load({"--append"}).status, 0);
  EXPECT_EQ(rows(), "1,1,2,2");
  EXPECT_EQ(load({"--truncate"}).status, 0);
  EXPECT_EQ(rows(), "1,2");
  // The extra row makes 1,2,7, so the "1,2" after --replace shows that the old contents went.
  session.Query("INSERT INTO nums VALUES (7)");
  EXPECT_EQ(load({"--replace"}).status, 0);
  EXPECT_EQ(rows(), "1,2");
  EXPECT_EQ(load({"--data-only"}).status, 0);
  EXPECT_EQ(rows(), "1,1,2,2");
  EXPECT_EQ(load({"--replace", "--create-only"}).status, 0);
  EXPECT_EQ(rows(), "");
  const Ran created = Shell("(" +
                            Korvelin({"convert", "-f", "pgsql", "--replace", "--create-only", "-o",
                                      "-", table.string()}) +
                            " | psql -q -X " + Quoted(db) + ")");
  EXPECT_EQ(created.status, 0) << created.errors;
  EXPECT_EQ(rows(), "");
  // --append and --truncate check that the columns are the fields' first.
  const Ran other = load({"--append", "--deleted", "keep"});
  // Keeping deleted records adds a _deleted column in front of N, so the records no longer match
  // the table of N alone.
  EXPECT_NE(other.status, 0);
  EXPECT_NE(other.errors.find("the SQL table \"nums\" has the columns N bigint, not the columns of "
                              "the records: _deleted boolean, N bigint"),
            std::string::npos)
      << other.errors;
  // --data-only creates no table, so a missing one shows up as the server's own error.
  const Ran missing = load({"--data-only", "--table", "absent"});
  EXPECT_NE(missing.status, 0);
  EXPECT_NE(missing.errors.find("relation \"absent\" does not exist"), std::string::npos)
      << missing.errors;
  // A row the server refuses names its record: line 3 of the COPY is record 4, since the
  // deleted record 2 is not loaded.
  DbfBuilder checked;
  checked.AddField("N", 'N', 4)
      .AddRecord({"1"})
      .AddRecord({"2"}, true)
      .AddRecord({"3"})
      .AddRecord({"4"});
  const fs::path guarded = dir / "guarded.dbf";
  checked.WriteTo(guarded);
  // Only the value 4 breaks the check, so records 1 and 3 are sent ahead of the refused one.
  session.Query("CREATE TABLE guarded (\"N\" bigint CHECK (\"N\" <> 4))");
  const Ran row = Shell(Korvelin({"convert", "--append", "-o", db, guarded.string()}));
  // The table failed: status 1, its number in its message.
  EXPECT_EQ(row.status, 1);
  EXPECT_NE(row.errors.find("error 101 ("), std::string::npos) << row.errors;
  EXPECT_NE(
      row.errors.find("loading \"guarded\" into " + db +
                      ", record 4: new row for relation \"guarded\" violates check constraint"),
      std::string::npos)
      << row.errors;
  // The rows 1 and 3, good in themselves, go with the refused one: the load is kept whole or not
  // at all.
  EXPECT_EQ(session.Value("SELECT count(*) FROM guarded"), "0");
  // Into a schema.
  session.Query("CREATE SCHEMA shop");
  // nums already exists outside this schema, yet no option is needed: a table of the same name
  // elsewhere does not count as existing.
  EXPECT_EQ(load({"--schema", "shop"}).status, 0);
  EXPECT_EQ(session.Value("SELECT count(*) FROM shop.nums"), "2");
}

TEST(PgsqlFaults, ARefusedLoginIsAnErrorThatNeverShowsThePassword) {
  TempDir dir;
  DbfBuilder b;
  b.AddField("N", 'N', 4).AddRecord({"1"});
  const fs::path table = dir / "login.dbf";
  b.WriteTo(table);
  // The URI names the user but holds no password, so libpq has to take it from the environment set
  // in front of each command.
  const std::string db = Uri("postgres", KORVELIN_PG_DIR, "pwuser");
  const Ran refused =
      Shell("PGPASSWORD=wrong-pw-123 " + Korvelin({"convert", "-o", db, table.string()}));
  // The table failed: status 1, its number in its message.
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.errors.find("error 5 ("), std::string::npos) << refused.errors;
  EXPECT_NE(refused.errors.find("password authentication failed for user \"pwuser\""),
            std::string::npos)
      << refused.errors;
  EXPECT_EQ(refused.errors.find("wrong-pw-123"), std::string::npos) << refused.errors;
  // Pointing PGPASSFILE at nothing keeps a password file in the home directory of whoever runs the
  // tests from supplying one.
  const Ran none =
      Shell("PGPASSFILE=/nonexistent " + Korvelin({"convert", "-o", db, table.string()}));
  // The table failed: status 1, its number in its message.
  EXPECT_EQ(none.status, 1) << none.errors;
  EXPECT_NE(none.errors.find("error 5 ("), std::string::npos) << none.errors;
  const Ran accepted = Shell("PGPASSWORD=secret-pw " + Korvelin({"convert", "--table", "login_ok",
                                                                 "-o", db, table.string()}));
  EXPECT_EQ(accepted.status, 0) << accepted.errors;
  EXPECT_EQ(Session(Uri("postgres")).Value("SELECT count(*) FROM login_ok"), "1");
}

TEST(PgsqlFaults, AServerStoppedInTheMiddleOfALoadCommitsNothing) {
  TempDir dir;
  DbfBuilder b;
  b.AddField("N", 'N', 6);
  for (int i = 1; i <= 3000; ++i) b.AddRecord({std::to_string(i)});
  const fs::path table = dir / "long.dbf";
  b.WriteTo(table);
  // A cluster of its own, since halting the shared one would break the other tests; the process id
  // keeps parallel runs apart.
  OwnCluster cluster("/tmp/korvelin-pgstop-" + std::to_string(::getpid()));
  const std::string db = Uri("postgres", cluster.Dir());
  // The empty table comes first so that the trigger can be put on it; the load then needs
  // --append.
  ASSERT_EQ(Shell(Korvelin({"convert", "--create-only", "-o", db, table.string()})).status, 0);
  {
    // The load waits at record 1500 for as long as the test needs, inside its COPY.
    Session session(db);
    // The sleep of 600 seconds outlasts the three-minute deadline below, so the load cannot finish
    // before the server is halted. COPY fires row triggers just as INSERT does.
    session.Query(
        "CREATE FUNCTION slow() RETURNS trigger AS $$ BEGIN IF NEW.\"N\" = 1500 THEN PERFORM "
        "pg_sleep(600); END IF; RETURN NEW; END $$ LANGUAGE plpgsql");
    session.Query("CREATE TRIGGER slow BEFORE INSERT ON long FOR EACH ROW EXECUTE FUNCTION slow()");
  }
  // Shell blocks until its command ends, so the load runs on a thread of its own while this one
  // watches the server and halts it.
  auto load = std::async(std::launch::async, [&] {
    return Shell(Korvelin({"convert", "--append", "-o", db, table.string()}));
  });
  bool waiting = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  while (!waiting && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Session watcher(db);
    waiting =
        watcher.Value("SELECT count(*) FROM pg_stat_activity WHERE wait_event = 'PgSleep'") == "1";
  }
  // On failure the test returns, but the future from std::async waits in its destructor for the
  // load to end before the cluster, declared earlier, is stopped.
  ASSERT_TRUE(waiting) << "the load never reached record 1500";
  cluster.Halt();
  // Asked for only after the halt: before it, get would sit out the trigger's sleep.
  const Ran ran = load.get();
  EXPECT_NE(ran.status, 0);
  EXPECT_NE(ran.errors.find("loading \"long\" into " + db), std::string::npos) << ran.errors;
  EXPECT_NE(ran.errors.find("terminating connection"), std::string::npos) << ran.errors;
  EXPECT_NE(ran.errors.find("none kept"), std::string::npos) << ran.errors;
  cluster.Resume();
  // The 1499 records before the sleeping one had reached the server, but their transaction never
  // committed.
  EXPECT_EQ(Session(db).Value("SELECT count(*) FROM long"), "0");
}

TEST(PgsqlFaults, ATableFailingPartWayOnAStreamLeavesPsqlNothingToCommit) {
  TempDir dir;
  DbfBuilder b;
  // The header claims five records where two are written, so the converter has already put out
  // rows when it finds the table short.
  b.AddField("N", 'N', 4).AddRecord({"1"}).AddRecord({"2"}).RecordCount(5);
  const fs::path table = dir / "short.dbf";
  b.WriteTo(table);
  const std::string db = FreshDatabase("cut_short");
  const fs::path script = dir / "out.sql";
  const Ran written = Shell(Korvelin({"convert", "-f", "pgsql", "-o", "-", table.string()}) + " >" +
                            Quoted(script.string()));
  // The table failed: status 1, its number in its message.
  EXPECT_EQ(written.status, 1) << written.errors;
  EXPECT_NE(written.errors.find("error 213 ("), std::string::npos) << written.errors;
  const Ran loaded = Shell("psql -q -X " + Quoted(db) + " -f " + Quoted(script.string()));
  EXPECT_EQ(loaded.status, 3) << loaded.errors;
  EXPECT_NE(loaded.errors.find("could not be converted whole; nothing of it is committed"),
            std::string::npos)
      << loaded.errors;
  // The table itself is gone too, so its creation belongs to the same transaction as its rows.
  EXPECT_EQ(Session(db).Value("SELECT to_regclass('short') IS NULL"), "t");
}

TEST(PgsqlFaults, NamesTheServerWouldCutAreCutUniquelyWithAWarning) {
  TempDir dir;
  DbfBuilder b;
  // The two names differ only in case. Quoted, PostgreSQL would keep them apart, but the converter
  // still renames the second, to name_2.
  b.AddField("NAME", 'C', 4).AddField("name", 'C', 4).AddRecord({"a", "b"});
  const fs::path table = dir / "names.dbf";
  b.WriteTo(table);
  const std::string db = FreshDatabase("long_names");
  // Seventy bytes, seven over the server's limit of 63 for a name.
  const std::string longName(70, 'x');
  const Ran ran = Shell(Korvelin({"convert", "--table", longName, "-o", db, table.string()}));
  ASSERT_EQ(ran.status, 0) << ran.errors;
  EXPECT_NE(ran.errors.find("names longer than 63 bytes are cut: " + longName + " as " +
                            std::string(63, 'x')),
            std::string::npos)
      << ran.errors;
  EXPECT_NE(ran.errors.find("name (field 2) as name_2"), std::string::npos) << ran.errors;
  std::vector<std::string> columns;
  Session(db).Query("SELECT * FROM " + std::string(63, 'x'), &columns);
  EXPECT_EQ(columns, (std::vector<std::string>{"NAME", "name_2"}));
  // A name SQLite keeps for itself is PostgreSQL's to use as it stands.
  fs::copy_file(table, dir / "sqlite_names.dbf");
  ASSERT_EQ(Shell(Korvelin({"convert", "-o", db, (dir / "sqlite_names.dbf").string()})).status, 0);
  EXPECT_EQ(Session(db).Value("SELECT count(*) FROM sqlite_names"), "1");
}

}  // namespace
}  // namespace korvelin::testing
