INSERT INTO customer VALUES (4, 'Ng', 'Hull');
SELECT * FROM nosuch;
INSERT INTO customer VALUES (5, 'never', 'run');
