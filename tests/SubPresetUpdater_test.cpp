// End-to-end tests of OrvaneDatabaseSubPresetUpdater: each case builds a small
// data directory, runs the built program and checks its exit status, its
// exact output, the files on disk and the rows of "local.db".

#include "ContentTables.h"
#include "SubPresetBytes.h"
#include "TestSupport.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace
{
    using testing_support::ProgramResult;
    using testing_support::RawDatabase;
    using testing_support::TemporaryFolder;
    using testing_support::runProgram;
    using testing_support::writeBytes;

    using subpreset_bytes::littleEndian;
    using subpreset_bytes::magic;
    using subpreset_bytes::wrapped;

    // The path of the program under test, taken from the SUBPRESET_UPDATER_PATH definition.
    const std::string program = SUBPRESET_UPDATER_PATH;
    // The failure text and the CREATE statement the program is expected to produce, compared byte
    // for byte.
    const std::string errorText = content_tables::openErrorText;
    const std::string subPresetTableSql = content_tables::subPresetsTable;

    // A sub-preset file whose info element has exactly `attributes`.
    std::string subPresetWith (const std::string& attributes, bool declaration = true)
    {
        // The info element comes first under a SUBPRESET root with a data sibling that the program
        // is expected to pass over.
        return wrapped (std::string (declaration ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" : "")
                        + "<SUBPRESET><info " + attributes + "/><data value=\"1\"/></SUBPRESET>");
    }

    std::string subPreset (const std::string& uuid, const std::string& source = "0", const std::string& name = "Name",
                           bool declaration = true)
    {
        // The values are pasted in as they are, so callers can pass entity text such as "&apos;",
        // which the XML reader decodes.
        return subPresetWith ("name=\"" + name + "\" type=\"Type\" uuid=\"" + uuid + "\" source=\"" + source + "\"",
                              declaration);
    }

    // Success means exit code 0 and nothing at all on either stream.
    void expectSilentSuccess (const ProgramResult& result)
    {
        EXPECT_EQ (result.exitCode, 0);
        EXPECT_EQ (result.out, "");
        EXPECT_EQ (result.err, "");
    }

    // Failure to open means exit code 1, the error text on standard output, and nothing on
    // standard error.
    void expectOpenError (const ProgramResult& result)
    {
        EXPECT_EQ (result.exitCode, 1);
        EXPECT_EQ (result.out, errorText);
        EXPECT_EQ (result.err, "");
    }

    std::string readFile (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        // An empty block gives the empty string without building one from its data pointer.
        return block.getSize() == 0 ? std::string() : std::string ((const char*) block.getData(), block.getSize());
    }

    // Every file and folder below `folder`, as sorted relative paths.
    std::vector<std::string> treeOf (const juce::File& folder)
    {
        std::vector<std::string> paths;

        // Recursive, listing folders as well as files, and sorted below, so comparisons do not
        // depend on the order the file system lists entries in.
        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
            paths.push_back (entry.getFile().getRelativePathFrom (folder).toStdString());

        std::sort (paths.begin(), paths.end());
        return paths;
    }

    // The names of the ".pfl" files of `folder` in the order the file system
    // lists them, which is the order the registration meets them.
    std::vector<juce::String> listingOrder (const juce::File& folder)
    {
        std::vector<juce::String> names;

        // Not recursive, files only, and left unsorted, because the order itself is what
        // RowsFollowListingOrder and DuplicateUuidsFirstListedWins compare against.
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*.pfl", juce::File::findFiles))
            names.push_back (entry.getFile().getFileName());

        return names;
    }

    // One data directory ("data" in a fresh temporary folder).
    class DataDirectory
    {
    public:
        // The data folder exists from construction on, even when a test puts nothing in it.
        DataDirectory() { data.createDirectory(); }

        juce::File file (const juce::String& relative) const { return data.getChildFile (relative); }
        std::string path() const { return data.getFullPathName().toStdString(); }
        std::string databasePath() const { return file ("local.db").getFullPathName().toStdString(); }

        void put (const juce::String& relative, const std::string& bytes) const { writeBytes (file (relative), bytes); }
        // Files go under the default content folder the program reads when no paths.xml redirects
        // it.
        void putSubPreset (const juce::String& name, const std::string& bytes) const { put ("Orvane Content/SubPresets/" + name, bytes); }

        // The data directory is both the sole argument and the working directory, so relative
        // paths in paths.xml resolve against it.
        ProgramResult run() const { return runProgram (program, { path() }, path()); }

        // `name` is pasted into the SQL, so expressions such as "_ID || uuid" work too; values
        // come back as text in _ID order.
        std::vector<std::string> column (const std::string& name) const
        {
            std::vector<std::string> values;
            RawDatabase db (databasePath());

            for (auto& row : db.rows ("select " + name + " from subpresets order by _ID"))
                values.push_back (row[0]);

            return values;
        }

        // For tests where the listing order, and so the row order, is not fixed.
        std::vector<std::string> sortedUuids() const
        {
            auto uuids = column ("uuid");
            std::sort (uuids.begin(), uuids.end());
            return uuids;
        }

        // Every column with its storage class, so two runs can be compared row by row.
        std::string dump() const
        {
            RawDatabase db (databasePath());
            return db.dump ("select * from subpresets order by _ID");
        }

        TemporaryFolder root;
        // Declared after `root`, which is therefore constructed first, so this initializer can ask
        // it for a child.
        juce::File data { root.child ("data") };
    };

    using Uuids = std::vector<std::string>;
}

//==============================================================================
// Where the content directory is, and when the default folder is copied there.

namespace
{
    // none writes no paths.xml, text writes `text` with $DATA replaced, directory makes a folder
    // named paths.xml.
    enum class PathsFile { none, text, directory };

    struct PathsCase
    {
        const char* label;
        PathsFile kind;
        std::string text;           // "$DATA" stands for the data directory's full path
        Uuids registered;           // sorted
        const char* copyTarget;     // the folder that received the copy, relative to the data directory
    };

    void PrintTo (const PathsCase& c, std::ostream* os) { *os << c.label; }

    // Per these rows, tag names match without regard to case, but the attribute must be exactly
    // "path". The last direct content_path child decides, even one without a path. A parsed file
    // without such a child makes the data directory itself the content directory. A missing,
    // unreadable, empty or default-naming path registers only "default" and copies nothing. A
    // document type is accepted unless it declares an entity that is used.
    const PathsCase pathsCases[] = {
        { "NoPathsXml", PathsFile::none, "", { "default" }, nullptr },
        { "NoContentPathChild", PathsFile::text, "<paths><other path=\"$DATA/first\"/></paths>", { "default", "own" }, "SubPresets" },
        { "EmptyDocumentElement", PathsFile::text, "<paths/>", { "default", "own" }, "SubPresets" },
        { "OneChild", PathsFile::text, "<paths><content_path path=\"$DATA/first\"/></paths>", { "default", "first" }, "first/SubPresets" },
        { "WithDeclarationCommentAndText", PathsFile::text,
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- where -->\n<settings>text<content_path other=\"x\" path=\"$DATA/first\">more</content_path></settings>\n",
          { "default", "first" }, "first/SubPresets" },
        { "TwoChildrenLastWins", PathsFile::text,
          "<paths><content_path path=\"$DATA/first\"/><content_path path=\"$DATA/second\"/></paths>", { "default", "second" }, "second/SubPresets" },
        { "TagInCapitals", PathsFile::text, "<PATHS><CONTENT_PATH path=\"$DATA/first\"/></PATHS>", { "default", "first" }, "first/SubPresets" },
        { "AttributeInCapitalsGivesEmptyPath", PathsFile::text, "<paths><content_path Path=\"$DATA/first\"/></paths>", { "default" }, nullptr },
        { "LastChildWithoutPath", PathsFile::text,
          "<paths><content_path path=\"$DATA/first\"/><content_path/></paths>", { "default" }, nullptr },
        { "EmptyPathAttribute", PathsFile::text, "<paths><content_path path=\"\"/></paths>", { "default" }, nullptr },
        { "PathAfterChildWithoutPath", PathsFile::text,
          "<paths><content_path/><content_path path=\"$DATA/second\"/></paths>", { "default", "second" }, "second/SubPresets" },
        { "NestedElementIgnored", PathsFile::text,
          "<paths><group><content_path path=\"$DATA/first\"/></group></paths>", { "default", "own" }, "SubPresets" },
        { "PathsXmlIsDirectory", PathsFile::directory, "", { "default" }, nullptr },
        { "DocumentTypeWithAmpersandInComment", PathsFile::text,
          "<!DOCTYPE paths>\n<paths><!-- Tom & Jerry --><content_path path=\"$DATA/first\"/></paths>", { "default", "first" },
          "first/SubPresets" },
        { "DocumentTypeWithEntityInPathIsRefused", PathsFile::text,
          "<!DOCTYPE paths [<!ENTITY d \"$DATA\">]><paths><content_path path=\"&d;/first\"/></paths>", { "default" }, nullptr },
        { "Unparsable", PathsFile::text, "<paths><content_path path=\"$DATA/first\"", { "default" }, nullptr },
        { "NotXml", PathsFile::text, "content_path = first", { "default" }, nullptr },
        { "EmptyFile", PathsFile::text, "", { "default" }, nullptr },
        { "NamesDefaultFolder", PathsFile::text, "<paths><content_path path=\"$DATA/Orvane Content\"/></paths>", { "default" }, nullptr },
        { "NamesDefaultFolderWithTrailingSlash", PathsFile::text,
          "<paths><content_path path=\"$DATA/Orvane Content/\"/></paths>", { "default" }, nullptr },
        { "RelativePathAgainstWorkingDirectory", PathsFile::text,
          "<paths><content_path path=\"first\"/></paths>", { "default", "first" }, "first/SubPresets" },
        { "NamesNewFolder", PathsFile::text, "<paths><content_path path=\"$DATA/fresh\"/></paths>", { "default" }, "fresh/SubPresets" },
    };

    class PathsXmlTable : public ::testing::TestWithParam<PathsCase> {};
}

TEST_P (PathsXmlTable, FindsContentDirectoryAndCopies)
{
    const auto& c = GetParam();
    // Each candidate folder holds its own uuid, so the registered uuids show which folder the run
    // read; second's file has no declaration.
    DataDirectory d;
    d.putSubPreset ("default.pfl", subPreset ("default"));
    d.put ("first/SubPresets/first.pfl", subPreset ("first"));
    d.put ("second/SubPresets/second.pfl", subPreset ("second", "0", "Name", false));
    d.put ("SubPresets/own.pfl", subPreset ("own"));

    if (c.kind == PathsFile::text)
    {
        // $DATA becomes the absolute data path, so most rows name folders inside the data
        // directory.
        d.put ("paths.xml", juce::String (c.text).replace ("$DATA", d.data.getFullPathName()).toStdString());
    }
    else if (c.kind == PathsFile::directory)
    {
        ASSERT_TRUE (d.file ("paths.xml").createDirectory());
    }

    expectSilentSuccess (d.run());
    EXPECT_EQ (d.sortedUuids(), c.registered);

    // default.pfl has to appear in exactly the row's copy target and in none of the other three
    // folders.
    for (const char* folder : { "SubPresets", "first/SubPresets", "second/SubPresets", "fresh/SubPresets" })
    {
        const bool copied = c.copyTarget != nullptr && std::string (folder) == c.copyTarget;
        EXPECT_EQ (d.file (folder).getChildFile ("default.pfl").existsAsFile(), copied) << folder;
    }

    // The default folder's own file is unchanged in every case.
    EXPECT_EQ (readFile (d.file ("Orvane Content/SubPresets/default.pfl")), subPreset ("default"));
}

INSTANTIATE_TEST_SUITE_P (SubPresetUpdater, PathsXmlTable, ::testing::ValuesIn (pathsCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.label); });

TEST (SubPresetUpdater, CopyReplacesFilesAndCopiesSubFolders)
{
    DataDirectory d;
    // The default folder holds a new default.pfl, a non-.pfl file and a subfolder, while the
    // content folder holds an old default.pfl.
    d.putSubPreset ("default.pfl", subPreset ("default", "0", "New"));
    d.putSubPreset ("notes.txt", "notes");
    d.putSubPreset ("sub/inner.pfl", subPreset ("inner"));
    d.put ("first/SubPresets/default.pfl", subPreset ("default", "0", "Old"));
    d.put ("paths.xml", "<paths><content_path path=\"" + d.path() + "/first\"/></paths>");

    expectSilentSuccess (d.run());

    EXPECT_EQ (readFile (d.file ("first/SubPresets/default.pfl")), subPreset ("default", "0", "New"));
    EXPECT_EQ (readFile (d.file ("first/SubPresets/notes.txt")), "notes");
    EXPECT_EQ (readFile (d.file ("first/SubPresets/sub/inner.pfl")), subPreset ("inner"));
    // One row, named "New": the copy replaced the old file before registration, and the copied
    // sub/inner.pfl is not registered.
    EXPECT_EQ (d.column ("name"), (Uuids { "New" }));
}

TEST (SubPresetUpdater, CopyIsMadeEvenWhenDatabaseCannotBeOpened)
{
    DataDirectory d;
    d.putSubPreset ("default.pfl", subPreset ("default"));
    d.put ("paths.xml", "<paths><content_path path=\"" + d.path() + "/first\"/></paths>");
    // A directory in the database file's place makes opening fail after the copy has been made.
    ASSERT_TRUE (d.file ("local.db").createDirectory());

    expectOpenError (d.run());
    EXPECT_TRUE (d.file ("first/SubPresets/default.pfl").existsAsFile());
    EXPECT_TRUE (d.file ("local.db").isDirectory());
}

TEST (SubPresetUpdater, ContentPathReachingDefaultFolderThroughLinkCopiesNothing)
{
    // Copying a folder onto itself through another path would delete each
    // file before copying it.
    DataDirectory d;
    d.putSubPreset ("default.pfl", subPreset ("default"));
    d.putSubPreset ("other.pfl", subPreset ("other"));
    // Makes "link" a symbolic link to the default content folder, so the configured path reaches
    // it by another name.
    ASSERT_TRUE (d.file ("Orvane Content").createSymbolicLink (d.file ("link"), false));
    d.put ("paths.xml", "<paths><content_path path=\"" + d.path() + "/link\"/></paths>");
    const auto before = treeOf (d.file ("Orvane Content"));

    expectSilentSuccess (d.run());
    // The tree is identical before and after: nothing was copied, deleted or added, and both files
    // still register.
    EXPECT_EQ (treeOf (d.file ("Orvane Content")), before);
    EXPECT_EQ (readFile (d.file ("Orvane Content/SubPresets/default.pfl")), subPreset ("default"));
    EXPECT_EQ (d.sortedUuids(), (Uuids { "default", "other" }));
}

TEST (SubPresetUpdater, ContentPathInsideDefaultFolderCopiesNothing)
{
    // The folder would be copied into itself without end.
    DataDirectory d;
    d.putSubPreset ("default.pfl", subPreset ("default"));
    d.put ("paths.xml", "<paths><content_path path=\"" + d.path() + "/Orvane Content/SubPresets\"/></paths>");

    expectSilentSuccess (d.run());
    // Only the original folder and file remain, and no row is written.
    EXPECT_EQ (treeOf (d.file ("Orvane Content")), (Uuids { "SubPresets", "SubPresets/default.pfl" }));
    EXPECT_EQ (d.sortedUuids(), Uuids {});
}

//==============================================================================
// Arguments.

namespace
{
    struct MissingArgumentCase
    {
        const char* label;
        std::vector<std::string> arguments;
    };

    void PrintTo (const MissingArgumentCase& c, std::ostream* os) { *os << c.label; }

    class MissingArgumentTable : public ::testing::TestWithParam<MissingArgumentCase> {};
}

TEST_P (MissingArgumentTable, ErrorAndNothingTouched)
{
    // The working directory looks like a data directory with a paths.xml.
    TemporaryFolder folder;
    // The working directory is laid out as a data directory with a paths.xml, so using it in place
    // of the missing argument would change the tree.
    writeBytes (folder.child ("Orvane Content/SubPresets/default.pfl"), subPreset ("default"));
    writeBytes (folder.child ("paths.xml"), "<paths><content_path path=\"" + folder.path ("first") + "\"/></paths>");
    const auto before = treeOf (folder.getFile());

    expectOpenError (runProgram (program, GetParam().arguments, folder.getFile().getFullPathName().toStdString()));
    // The tree is unchanged: the run stops before copying or creating anything.
    EXPECT_EQ (treeOf (folder.getFile()), before);
}

INSTANTIATE_TEST_SUITE_P (SubPresetUpdater, MissingArgumentTable,
                          ::testing::Values (MissingArgumentCase { "NoArgument", {} },
                                             MissingArgumentCase { "EmptyArgument", { "" } },
                                             MissingArgumentCase { "EmptyArgumentThenAnother", { "", "data" } }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.label); });

TEST (SubPresetUpdater, RelativeArgumentAndExtraArguments)
{
    DataDirectory d;
    d.putSubPreset ("a.pfl", subPreset ("a"));

    // "data" is resolved against the working directory, and the second argument is ignored.
    expectSilentSuccess (runProgram (program, { "data", "ignored" }, d.root.getFile().getFullPathName().toStdString()));
    EXPECT_EQ (d.column ("uuid"), (Uuids { "a" }));
}

TEST (SubPresetUpdater, Utf8ArgumentNamesThatDirectory)
{
    TemporaryFolder folder;
    // A folder name with non-ASCII characters, passed to the program as UTF-8.
    const auto name = juce::String::fromUTF8 ("Donn\xc3\xa9" "es \xe2\x99\xab");
    writeBytes (folder.child (name).getChildFile ("Orvane Content/SubPresets/a.pfl"), subPreset ("a"));

    expectSilentSuccess (runProgram (program, { folder.path (name) }));
    EXPECT_TRUE (folder.child (name).getChildFile ("local.db").existsAsFile());
    EXPECT_EQ (treeOf (folder.getFile()).size(), 5u); // the folder, local.db, Orvane Content, SubPresets, a.pfl

    RawDatabase db (folder.child (name).getChildFile ("local.db").getFullPathName().toStdString());
    EXPECT_EQ (db.scalar ("select uuid from subpresets"), "a");
}

TEST (SubPresetUpdater, Latin1ArgumentIsRefused)
{
    // The bytes name no folder that a text names: the folder its Latin-1
    // reading would name in UTF-8 is not used instead.
    TemporaryFolder folder;
    const auto utf8Name = juce::String::fromUTF8 ("Donn\xc3\xa9" "es");
    writeBytes (folder.child (utf8Name).getChildFile ("Orvane Content/SubPresets/a.pfl"), subPreset ("a"));

    // The last byte on its own is not valid UTF-8, so the run fails with the open error.
    expectOpenError (runProgram (program, { folder.getFile().getFullPathName().toStdString() + "/Donn\xe9" "es" }));
    // The folder with the UTF-8 name gets no database.
    EXPECT_FALSE (folder.child (utf8Name).getChildFile ("local.db").exists());
}

//==============================================================================
// Opening the database.

TEST (SubPresetUpdater, MissingDatabaseIsCreatedWithTable)
{
    DataDirectory d;

    // With no content folder at all, the run still creates local.db with the table, and it stays
    // empty.
    expectSilentSuccess (d.run());
    RawDatabase db (d.databasePath());
    EXPECT_EQ (testing_support::createStatementOf (db, "subpresets"), subPresetTableSql);
    EXPECT_EQ (db.scalar ("select count(*) from subpresets"), "0");
}

//==============================================================================
// Registration.

TEST (SubPresetUpdater, StoredValuesTypesAndTimes)
{
    DataDirectory d;
    d.putSubPreset ("a.pfl", subPreset ("u-1", "0", "Cr\xc3\xa8me"));

    // Whole seconds taken before and after the run bound both stored times.
    const auto before = juce::Time::currentTimeMillis() / 1000;
    expectSilentSuccess (d.run());
    const auto after = juce::Time::currentTimeMillis() / 1000;

    RawDatabase db (d.databasePath());
    const auto rows = db.rows ("select created_at, updated_at from subpresets");
    ASSERT_EQ (rows.size(), 1u);
    const auto createdAt = std::stoll (rows[0][0]);
    const auto updatedAt = std::stoll (rows[0][1]);
    EXPECT_LE (before, createdAt);
    EXPECT_LE (createdAt, updatedAt);
    EXPECT_LE (updatedAt, after);

    // Columns in order: _ID 1, uuid, name, type, created_at, updated_at and source 0, with the
    // times stored as integers and the texts as text.
    EXPECT_EQ (db.dump ("select * from subpresets"),
               "int:1|text:u-1|text:Cr\xc3\xa8me|text:Type|int:" + rows[0][0] + "|int:" + rows[0][1] + "|int:0\n");
}

TEST (SubPresetUpdater, FileNamesMatchedWithoutRegardToCase)
{
    DataDirectory d;
    d.putSubPreset ("a.PFL", subPreset ("upper"));
    d.putSubPreset ("b.pfl", subPreset ("lower"));
    d.putSubPreset ("c.Pfl", subPreset ("mixed"));
    d.putSubPreset (".hidden.pfl", subPreset ("hidden"));
    d.putSubPreset ("d.pfl.bak", subPreset ("backup"));
    d.putSubPreset ("e.pf", subPreset ("short"));
    d.putSubPreset ("f.xml", subPreset ("xml"));
    // A folder named like a .pfl file and a file in a subfolder are both passed over.
    d.putSubPreset ("folder.pfl/inner.pfl", subPreset ("inside folder"));
    d.putSubPreset ("sub/deep.pfl", subPreset ("deep"));

    expectSilentSuccess (d.run());
    // The extension matches in any case and hidden files count, while ".bak", ".pf" and ".xml" do
    // not.
    EXPECT_EQ (d.sortedUuids(), (Uuids { "hidden", "lower", "mixed", "upper" }));
}

TEST (SubPresetUpdater, RowsFollowListingOrder)
{
    DataDirectory d;

    for (int i = 0; i < 30; ++i)
        d.putSubPreset ("file" + juce::String (i) + ".pfl", subPreset ("uuid" + std::to_string (i), "0", "Name", i % 2 == 0));

    Uuids expected;

    for (const auto& name : listingOrder (d.file ("Orvane Content/SubPresets")))
        expected.push_back ("uuid" + name.fromFirstOccurrenceOf ("file", false, false).upToFirstOccurrenceOf (".", false, false).toStdString());

    expectSilentSuccess (d.run());
    EXPECT_EQ (d.column ("uuid"), expected);
    // 30 files give _IDs ending at 30.
    EXPECT_EQ (d.column ("_ID").back(), "30");
}

TEST (SubPresetUpdater, DuplicateUuidsFirstListedWins)
{
    DataDirectory d;
    d.putSubPreset ("one.pfl", subPreset ("dup", "0", "one"));
    d.putSubPreset ("two.pfl", subPreset ("dup", "0", "two"));
    const auto order = listingOrder (d.file ("Orvane Content/SubPresets"));
    ASSERT_EQ (order.size(), 2u);

    expectSilentSuccess (d.run());
    // The name is the first listed file's stem, e.g. "one" for "one.pfl"; the second file with the
    // same uuid adds no row.
    EXPECT_EQ (d.column ("name"), (Uuids { order[0].upToFirstOccurrenceOf (".", false, false).toStdString() }));
}

TEST (SubPresetUpdater, SourceAndInfoRules)
{
    DataDirectory d;
    d.putSubPreset ("missing.pfl", subPresetWith ("name=\"n\" type=\"t\" uuid=\"no source\""));
    d.putSubPreset ("one.pfl", subPreset ("source one", "1"));
    d.putSubPreset ("two.pfl", subPreset ("source two", "2"));
    d.putSubPreset ("minus.pfl", subPreset ("source minus", "-3"));
    d.putSubPreset ("letters.pfl", subPreset ("source letters", "abc"));
    d.putSubPreset ("blank.pfl", subPreset ("source blank zero", " 0"));
    d.putSubPreset ("noinfo.pfl", wrapped ("<SUBPRESET><data uuid=\"x\" source=\"0\"/></SUBPRESET>"));
    d.putSubPreset ("nouuid1.pfl", subPresetWith ("name=\"first\" type=\"t\" source=\"0\""));
    d.putSubPreset ("nouuid2.pfl", subPresetWith ("name=\"second\" type=\"t\" source=\"0\""));

    expectSilentSuccess (d.run());
    // Only files whose source reads as 0 are registered: "abc" and " 0" give 0, while 1, 2, -3, a
    // missing source (read as 1) and a file with no info child are passed over. Both files without
    // a uuid read it as "error", and only the first of them adds a row.
    EXPECT_EQ (d.sortedUuids(), (Uuids { "error", "source blank zero", "source letters" }));

    RawDatabase db (d.databasePath());
    // All three registered rows have source 0.
    EXPECT_EQ (db.dump ("select source from subpresets"), "int:0\nint:0\nint:0\n");
}

TEST (SubPresetUpdater, UnreadableFilesArePassedOver)
{
    DataDirectory d;
    d.putSubPreset ("good.pfl", subPreset ("good"));
    // Rejected in turn: plain XML without the wrapper, wrapped text that is not XML, a cut length
    // field, an empty file and a length of zero.
    d.putSubPreset ("plain-xml.pfl", "<SUBPRESET><info uuid=\"plain\" source=\"0\"/></SUBPRESET>");
    d.putSubPreset ("not-xml.pfl", wrapped ("uuid=plain source=0"));
    d.putSubPreset ("short.pfl", magic + littleEndian (1).substr (0, 3));
    d.putSubPreset ("empty.pfl", "");
    d.putSubPreset ("zero-length.pfl", magic + littleEndian (0) + "<p><info uuid=\"z\" source=\"0\"/></p>");
    d.putSubPreset ("good2.pfl", subPreset ("good2", "0", "Name", false));

    expectSilentSuccess (d.run());
    // The run still ends silently, with only the two good files registered.
    EXPECT_EQ (d.sortedUuids(), (Uuids { "good", "good2" }));
}

TEST (SubPresetUpdater, DocumentTypeRefusedOnlyWhereAnEntityIsLookedUp)
{
    // A sub-preset file behind a document type, with `prolog` before the
    // declaration, `between` after it, and `inside` before the info element.
    const auto withDocumentType = [] (const std::string& uuid, const std::string& inside, const std::string& prolog = {},
                                      const std::string& between = {})
    {
        // Every file has a document type before the root; only the placement of "&e;" differs.
        return wrapped (prolog + "<!DOCTYPE preset>" + between + "<SUBPRESET>" + inside
                        + "<info name=\"n\" type=\"t\" uuid=\"" + uuid + "\" source=\"0\"/></SUBPRESET>");
    };

    DataDirectory d;
    d.putSubPreset ("comment.pfl", withDocumentType ("comment", "<!-- Tom & Jerry &e; -->"));
    d.putSubPreset ("cdata.pfl", withDocumentType ("cdata", "<![CDATA[Tom & Jerry &e;]]>"));
    d.putSubPreset ("instruction.pfl", withDocumentType ("instruction", "<?x Tom & Jerry &e; ?>"));
    d.putSubPreset ("prolog-before.pfl", withDocumentType ("prolog before", {}, "<!-- Tom & Jerry &e; -->"));
    d.putSubPreset ("prolog-after.pfl", withDocumentType ("prolog after", {}, {}, "<!-- Tom & Jerry &e; -->"));
    d.putSubPreset ("text.pfl", withDocumentType ("text", "Tom &e; Jerry"));
    d.putSubPreset ("attribute.pfl", withDocumentType ("attribute &e;", {}));
    // The entity is declared in the internal subset and still refused.
    d.putSubPreset ("declared.pfl", wrapped ("<!DOCTYPE preset [<!ENTITY e \"declared\">]><SUBPRESET>"
                                             "<info name=\"n\" type=\"t\" uuid=\"&e;\" source=\"0\"/></SUBPRESET>"));

    expectSilentSuccess (d.run());
    // Entity references inside a comment, CDATA or an instruction, before or after the document
    // type, are accepted; those in text or an attribute are refused.
    EXPECT_EQ (d.sortedUuids(), (Uuids { "cdata", "comment", "instruction", "prolog after", "prolog before" }));
}

TEST (SubPresetUpdater, UuidWithSingleQuoteAndSecondRunAddsNothing)
{
    DataDirectory d;
    d.putSubPreset ("quote.pfl", subPreset ("it's"));
    // The XML reader turns "&apos;" into a quote, so this uuid is stored as "say 'hi'".
    d.putSubPreset ("entity.pfl", subPreset ("say &apos;hi&apos;"));
    d.putSubPreset ("plain.pfl", subPreset ("plain"));

    expectSilentSuccess (d.run());
    const auto first = d.dump();
    EXPECT_EQ (d.sortedUuids(), (Uuids { "it's", "plain", "say 'hi'" }));

    expectSilentSuccess (d.run());
    // The second run leaves every row as it was, times included: found uuids are neither added
    // again nor updated.
    EXPECT_EQ (d.dump(), first);
}

TEST (SubPresetUpdater, ExistingRowsAreKeptAsTheyAre)
{
    DataDirectory d;
    {
        RawDatabase db (d.databasePath());
        db.exec (subPresetTableSql);
        // Rows with _IDs 7 and 9 exist before the run; "gone" has no file.
        db.exec ("insert into subpresets values (7, 'keep', 'Old', 'oldtype', 100, 200, 5)");
        db.exec ("insert into subpresets values (9, 'gone', 'Gone', 'g', 300, 400, 0)");
    }
    d.putSubPreset ("keep.pfl", subPreset ("keep", "0", "New"));
    d.putSubPreset ("new.pfl", subPreset ("new"));

    expectSilentSuccess (d.run());
    RawDatabase db (d.databasePath());
    // Row 7 keeps its old name although keep.pfl says "New", and row 9 is not deleted.
    EXPECT_EQ (db.dump ("select * from subpresets where _ID < 10 order by _ID"),
               "int:7|text:keep|text:Old|text:oldtype|int:100|int:200|int:5\n"
               "int:9|text:gone|text:Gone|text:g|int:300|int:400|int:0\n");
    // The one new row gets _ID 10, one past the highest existing _ID.
    EXPECT_EQ (db.scalar ("select _ID || uuid from subpresets where _ID > 9"), "10new");
}

TEST (SubPresetUpdater, OlderTableLayoutIsMigratedFirst)
{
    DataDirectory d;
    {
        RawDatabase db (d.databasePath());
        // A layout without a source column, with one row whose uuid a file also carries.
        db.exec ("CREATE TABLE subpresets (_ID INTEGER PRIMARY KEY, uuid TEXT, name TEXT, type TEXT, created_at INTEGER, updated_at INTEGER)");
        db.exec ("insert into subpresets values (3, 'old', 'Old', 't', 100, 200)");
    }
    d.putSubPreset ("old.pfl", subPreset ("old"));
    d.putSubPreset ("new.pfl", subPreset ("new"));

    expectSilentSuccess (d.run());
    // The old row keeps _ID 3 and is not added again; the new row follows as 4.
    EXPECT_EQ (d.column ("_ID || uuid"), (Uuids { "3old", "4new" }));
}

// Tables whose key column compares other than byte for byte give the same
// rows as a lookup by SQL per file would.
TEST (SubPresetUpdater, UuidColumnComparesByItsOwnRules)
{
    struct Case { const char* name; const char* uuidColumn; const char* stored; std::vector<std::string> files; Uuids expected; };
    const Case cases[] = {
        { "numeric column", "uuid INTEGER", "123", { "123", "0123", "abc" }, { "123", "abc" } },
        { "column without case", "uuid TEXT COLLATE NOCASE", "ABC", { "abc", "abd" }, { "ABC", "abd" } },
    };

    for (const auto& c : cases)
    {
        DataDirectory d;
        {
            RawDatabase db (d.databasePath());
            db.exec (std::string ("CREATE TABLE subpresets (_ID INTEGER PRIMARY KEY, ") + c.uuidColumn
                     + ", name TEXT, type TEXT, created_at INTEGER, updated_at INTEGER, source INTEGER)");
            // Only uuid is set, so the other columns of this row are NULL.
            db.exec (std::string ("insert into subpresets (uuid) values ('") + c.stored + "')");
        }

        for (size_t i = 0; i < c.files.size(); ++i)
            d.putSubPreset (juce::String ((int) i) + ".pfl", subPreset (c.files[i]));

        expectSilentSuccess (d.run());
        EXPECT_EQ (d.column ("uuid"), c.expected) << c.name;
    }
}

TEST (SubPresetUpdater, MissingSubPresetFolderRegistersNothing)
{
    DataDirectory d;
    // The content folder exists but has no SubPresets folder: no rows, and the run still succeeds.
    d.put ("Orvane Content/readme.txt", "x");

    expectSilentSuccess (d.run());
    EXPECT_EQ (d.column ("uuid"), Uuids {});
}

TEST (SubPresetUpdater, FailedCommitRegistersNothingAndNextRunDoes)
{
    DataDirectory d;
    {
        RawDatabase db (d.databasePath());
        db.exec (subPresetTableSql);
    }
    d.putSubPreset ("a.pfl", subPreset ("a"));
    d.putSubPreset ("b.pfl", subPreset ("b"));

    {
        // An unfinished read holds a shared lock, so the commit cannot take
        // the exclusive lock it needs and gives up after the busy timeout:
        // the run reports that nothing was registered.
        RawDatabase reader (d.databasePath());
        sqlite3_stmt* statement = nullptr;
        ASSERT_EQ (sqlite3_prepare_v2 (reader.handle(), "select * from sqlite_master", -1, &statement, nullptr), SQLITE_OK);
        ASSERT_EQ (sqlite3_step (statement), SQLITE_ROW);

        const auto result = d.run();
        EXPECT_EQ (result.exitCode, 1);
        // The exact failure text, with no trailing newline.
        EXPECT_EQ (result.out, "\n**Error: unable to register sub-presets. terminating.");
        EXPECT_EQ (result.err, "");
        sqlite3_finalize (statement);
    }

    // No partial registration is left: neither of the two files got a row.
    EXPECT_EQ (d.column ("uuid"), Uuids {});
    // No rollback journal is left behind next to the database.
    EXPECT_FALSE (d.file ("local.db-journal").exists());

    // With the reader's statement finalized, the next run registers both files.
    expectSilentSuccess (d.run());
    EXPECT_EQ (d.sortedUuids(), (Uuids { "a", "b" }));
}

TEST (SubPresetUpdater, TenThousandFilesRegisterOnceEach)
{
    DataDirectory d;
    constexpr int fileCount = 10000;

    for (int i = 0; i < fileCount; ++i)
        d.putSubPreset ("preset" + juce::String (i) + ".pfl",
                        subPreset ("00000000-0000-0000-0000-" + std::to_string (100000000000 + i), "0", "Preset " + std::to_string (i)));

    // The second run finds every uuid registered and adds nothing. How long
    // the runs take is measured by scripts/bench, not here.
    expectSilentSuccess (d.run());
    expectSilentSuccess (d.run());

    RawDatabase db (d.databasePath());
    // 10000 rows with 10000 distinct uuids after two runs: the second run added no duplicates.
    EXPECT_EQ (db.scalar ("select count(*) from subpresets"), std::to_string (fileCount));
    EXPECT_EQ (db.scalar ("select count(distinct uuid) from subpresets"), std::to_string (fileCount));
}

TEST (SubPresetUpdater, TableThatCannotBeRebuiltFailsTheRunAndTheNextRunCompletes)
{
    // An outdated "subpresets" (no "source" column) beside a "new_subpresets"
    // left by an interrupted rebuild whose row takes the same row id: the
    // rebuild fails and both tables stay as they were. The registration then
    // finds a layout that cannot take its rows, and the run says it failed.
    DataDirectory d;
    const std::string oldLayout = "CREATE TABLE subpresets (_ID INTEGER PRIMARY KEY, uuid TEXT, name TEXT, type TEXT, "
                                  "created_at INTEGER, updated_at INTEGER)";
    {
        RawDatabase db (d.databasePath());
        // Both rows use _ID 1, which is what makes the rebuild fail.
        db.exec (oldLayout + "; INSERT INTO subpresets VALUES (1, 'held', 'Held', 'pad', 0, 0);"
                 + "CREATE TABLE new_subpresets (_ID INTEGER PRIMARY KEY, uuid TEXT, name TEXT, type TEXT, "
                   "created_at INTEGER, updated_at INTEGER, source INTEGER);"
                 + "INSERT INTO new_subpresets VALUES (1, 'stranded', 'Stranded', 'arp', 0, 0, 0);");
    }
    d.putSubPreset ("a.pfl", subPreset ("a"));

    const auto result = d.run();
    EXPECT_EQ (result.exitCode, 1);
    EXPECT_EQ (result.out, "\n**Error: unable to register sub-presets. terminating.");
    EXPECT_EQ (result.err, "");

    RawDatabase db (d.databasePath());
    // subpresets is unchanged and still has six columns.
    EXPECT_EQ (db.dump ("select * from subpresets"), "int:1|text:held|text:Held|text:pad|int:0|int:0\n");
    EXPECT_EQ (db.scalar ("select uuid from new_subpresets"), "stranded") << "a user's stranded row is never dropped";

    // Once the stranded row is dealt with, the next run rebuilds and registers.
    db.exec ("DELETE FROM new_subpresets");
    // With new_subpresets emptied, the rebuild goes through: "held" keeps its row and "a" is
    // added.
    expectSilentSuccess (d.run());
    EXPECT_EQ (d.sortedUuids(), (Uuids { "a", "held" }));
}
