-- An installed content database of the older generation (database_version 7).
-- "products" has the 13-column layout, "loops" lacks the "path" column and
-- "subpresets" lacks "source"; the migration tool rebuilds those three tables.
-- "kits" and "info" are already in the current layout and stay as they are.
-- Times are seconds since 1970-01-01 UTC.

CREATE TABLE info (_ID INTEGER PRIMARY KEY, key TEXT, value TEXT);
INSERT INTO info VALUES (1, 'database_version', '7');
INSERT INTO info VALUES (2, 'content_revision', '2023.11');

CREATE TABLE products (_ID INTEGER PRIMARY KEY, uuid TEXT, name TEXT, description TEXT, released INTEGER, primary_color TEXT, secondary_color TEXT, tertiary_color TEXT, created_at INTEGER, updated_at INTEGER, fresh INTEGER, has_fresh INTEGER, favorite INTEGER);
INSERT INTO products VALUES (1, 'a1f0c2de-5b7e-4c1a-9d3e-000000000001', 'Midnight Keys', 'Soft electric pianos', 1, '#1B1F3B', '#4A5FC1', '#F2C14E', 1672531200, 1688169600, 0, 0, 1);
INSERT INTO products VALUES (2, 'a1f0c2de-5b7e-4c1a-9d3e-000000000002', 'Sunday''s Choir', NULL, 1, '#F5E6CA', '#8C5E58', NULL, 1675209600, NULL, 1, 1, 0);
INSERT INTO products VALUES (3, 'a1f0c2de-5b7e-4c1a-9d3e-000000000003', 'Glass Bells', 'Mallets and bells', 1, '#C9E4E7', NULL, NULL, 1677628800, 1677628800, NULL, NULL, 1);
-- No entry in the update database: keeps its colours empty.
INSERT INTO products VALUES (4, 'a1f0c2de-5b7e-4c1a-9d3e-000000000004', 'Low Orbit', 'Sub basses', 0, '#101010', '#5C5C5C', '#E0E0E0', 1680307200, 1680307200, 1, 1, 0);
INSERT INTO products VALUES (5, 'a1f0c2de-5b7e-4c1a-9d3e-000000000005', 'Brass Quarter', 'Horn section stabs', 1, '#7A1F1F', '#D98E04', '#F7E7CE', 1682899200, 1693526400, 0, 0, 1);

CREATE TABLE loops (_ID INTEGER PRIMARY KEY, uuid TEXT, checksum TEXT, name TEXT, description TEXT, key INTEGER, bpm REAL, num_measures INTEGER, time_sig_top INTEGER, time_sig_bot INTEGER, created_at INTEGER, updated_at INTEGER, fresh INTEGER, favorite INTEGER, source INTEGER);
INSERT INTO loops VALUES (1, 'b2e1d3ef-6c8f-4d2b-8e4f-000000000001', '9f2c41', 'Rainy Rhodes', 'Four bars of Rhodes', 3, 84.0, 4, 4, 4, 1672531200, 1672531200, 0, 1, 0);
INSERT INTO loops VALUES (2, 'b2e1d3ef-6c8f-4d2b-8e4f-000000000002', '0d77aa', 'Choir Swell', NULL, 9, 72.5, 8, 4, 4, 1675209600, 1675209600, 1, 0, 0);
INSERT INTO loops VALUES (3, 'b2e1d3ef-6c8f-4d2b-8e4f-000000000003', '5e10bc', 'Bell Ostinato', 'Twelve-eight bells', 0, 96.0, 2, 12, 8, 1677628800, 1677628800, 0, 1, 0);
INSERT INTO loops VALUES (4, 'b2e1d3ef-6c8f-4d2b-8e4f-000000000004', 'c3a9f0', 'My Bass Take', 'Recorded by the user', 5, 120.0, 4, 4, 4, 1696118400, 1696118400, 0, 1, 1);

CREATE TABLE kits (_ID INTEGER PRIMARY KEY, uuid TEXT, product_id TEXT, name TEXT, instructions TEXT, description TEXT, macro1_description TEXT, macro2_description TEXT, macro3_description TEXT, macro4_description TEXT, key INTEGER, source INTEGER, fresh INTEGER, created_at INTEGER, updated_at INTEGER, favorite INTEGER);
INSERT INTO kits VALUES (1, 'c3f2e4a0-7d9a-4e3c-9f5a-000000000001', 'a1f0c2de-5b7e-4c1a-9d3e-000000000001', 'Late Night', 'Play the chords, hold the pedal', 'Warm keys kit', 'Tone', 'Tremolo', 'Space', 'Tape', 3, 0, 0, 1672531200, 1672531200, 1);
INSERT INTO kits VALUES (2, 'c3f2e4a0-7d9a-4e3c-9f5a-000000000002', 'a1f0c2de-5b7e-4c1a-9d3e-000000000003', 'Ice Palace', NULL, 'Bells and pads', 'Shimmer', 'Decay', 'Width', 'Drive', 0, 0, 1, 1677628800, 1677628800, 0);
INSERT INTO kits VALUES (3, 'c3f2e4a0-7d9a-4e3c-9f5a-000000000003', 'a1f0c2de-5b7e-4c1a-9d3e-000000000005', 'Horn Hits', 'One hit per key', 'Brass stabs', 'Attack', 'Mute', 'Room', 'Grit', 10, 0, 0, 1682899200, 1682899200, 1);

-- Sub-presets registered by an earlier run, in the layout before "source".
CREATE TABLE subpresets (_ID INTEGER PRIMARY KEY, uuid TEXT, name TEXT, type TEXT, created_at INTEGER, updated_at INTEGER);
INSERT INTO subpresets VALUES (1, 'd4a3f5b1-8eab-4f4d-a06b-000000000001', 'Warm Pad', 'pad', 1690848000, 1690848000);
