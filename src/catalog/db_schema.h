// The tables of a database catalog (version 1). A folder's key is its
// volume's key times 2^32 plus its number in the volume; its listing, its
// hashes and its row of the name index share the key. The listing is kept
// apart from the folder's row, so that a search through the folders' paths
// or size and time bounds never reads the entries.
#pragma once

inline constexpr char kDbSchema[] = R"SQL(
CREATE TABLE meta(
  id INTEGER PRIMARY KEY CHECK (id = 1),
  generation INTEGER NOT NULL         -- writes so far: another run's write changes it
);
CREATE TABLE volume(
  id INTEGER PRIMARY KEY,
  pos INTEGER NOT NULL,               -- place in the catalog
  entry BLOB NOT NULL,                -- the volume's entry, packed as one of a listing:
                                      -- its real name, 8.3 name "LABEL:", free space, comment
  source TEXT,                        -- what it was read from
  read_at INTEGER,                    -- when, seconds since 1970 UTC
  identity BLOB,                      -- what identifies the medium
  files INTEGER NOT NULL,             -- files and archive members
  dirs INTEGER NOT NULL,              -- directory nodes (folders and archives)
  bytes INTEGER NOT NULL              -- their sizes added
);
CREATE TABLE dir(
  id INTEGER PRIMARY KEY,
  pos INTEGER NOT NULL,               -- place among the volume's directory nodes
  path TEXT NOT NULL,                 -- real path below the volume, "/" between names
  short BLOB NOT NULL,                -- the 8.3 path the tree keeps ("LABEL:\DIR")
  kind INTEGER NOT NULL,              -- 1 a folder, 3 an archive's members or one of its folders
  node BLOB,                          -- the node's own entry, when it is not a plain node
  n INTEGER NOT NULL,                 -- entries in the listing
  max_size INTEGER,                   -- the largest size and the time span of the
  min_mtime INTEGER,                  -- entries, so that a search by size or time
  max_mtime INTEGER                   -- passes over whole folders
);
CREATE TABLE listing(id INTEGER PRIMARY KEY, entries BLOB NOT NULL);
CREATE TABLE hashes(id INTEGER PRIMARY KEY, hashes BLOB NOT NULL);
CREATE VIRTUAL TABLE dir_name USING fts5(names, content='', tokenize='trigram case_sensitive 1',
                                         detail=none, columnsize=0);
)SQL";
