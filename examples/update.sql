-- The update database: "products" in the current 20-column layout. Only the
-- seven colour columns at the end (main_color to logo_accent_color) are read,
-- matched to the content database's products by uuid. Rows are in a different
-- order and with other row ids on purpose.

CREATE TABLE products (_ID INTEGER PRIMARY KEY, uuid TEXT, name TEXT, description TEXT, released INTEGER, primary_color TEXT, secondary_color TEXT, tertiary_color TEXT, created_at INTEGER, updated_at INTEGER, fresh INTEGER, has_fresh INTEGER, favorite INTEGER, main_color TEXT, macro_track_color TEXT, top_bar_bg_color TEXT, nav_bar_bg_color TEXT, nav_bar_border_color TEXT, nav_bar_accent_color TEXT, logo_accent_color TEXT);
INSERT INTO products VALUES (1, 'a1f0c2de-5b7e-4c1a-9d3e-000000000005', 'Brass Quarter', 'Horn section stabs', 1, '#7A1F1F', '#D98E04', '#F7E7CE', 1682899200, 1693526400, 0, 0, 0, '#7A1F1F', '#D98E04', '#2B0B0B', '#3D1010', '#5A1A1A', '#D98E04', '#F7E7CE');
INSERT INTO products VALUES (2, 'a1f0c2de-5b7e-4c1a-9d3e-000000000001', 'Midnight Keys', 'Soft electric pianos', 1, '#1B1F3B', '#4A5FC1', '#F2C14E', 1672531200, 1688169600, 0, 0, 0, '#1B1F3B', '#4A5FC1', '#0E1022', '#151833', '#2A3060', '#F2C14E', '#F2C14E');
INSERT INTO products VALUES (3, 'a1f0c2de-5b7e-4c1a-9d3e-000000000003', 'Glass Bells', 'Mallets and bells', 1, '#C9E4E7', '#6FA8B0', '#FFFFFF', 1677628800, 1677628800, 0, 0, 0, '#C9E4E7', '#6FA8B0', '#E8F4F5', '#DDEFF1', '#A9CDD2', '#3E7C85', NULL);
INSERT INTO products VALUES (4, 'a1f0c2de-5b7e-4c1a-9d3e-000000000002', 'Sunday''s Choir', 'Gospel choir', 1, '#F5E6CA', '#8C5E58', '#3B2A28', 1675209600, 1675209600, 0, 0, 0, '#F5E6CA', '#8C5E58', '#FBF4E6', '#F0E2C8', '#C9A98F', '#8C5E58', '#3B2A28');
-- Not in the content database: ignored.
INSERT INTO products VALUES (5, 'a1f0c2de-5b7e-4c1a-9d3e-000000000099', 'Coming Soon', NULL, 0, NULL, NULL, NULL, 1704067200, 1704067200, 0, 0, 0, '#000000', '#FFFFFF', '#000000', '#111111', '#222222', '#FFFFFF', '#FFFFFF');
