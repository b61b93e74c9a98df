-- The walk-through's schema: customers and their orders.
CREATE TABLE customer (
    id INTEGER PRIMARY KEY,
    name VARCHAR(40) NOT NULL,
    city VARCHAR(20)
);
CREATE TABLE orders (
    id INTEGER PRIMARY KEY,
    customer INTEGER REFERENCES customer (id),
    amount NUMERIC(10,2),
    note LONG VARCHAR
);
INSERT INTO customer VALUES (1, 'Smith; John', 'Leeds');
INSERT INTO customer VALUES (2, 'O''Neil, "Pat"', NULL);
INSERT INTO customer VALUES (3, '/* no comment; */ Lee', 'York');
INSERT INTO orders VALUES (10, 1, 12.5, 'first order; paid'), (11, 1, 7.25, NULL),
    (12, 2, 100, 'a note that goes on and on, far beyond the width of a column');
/* A procedure body holds ";" of its own. */
CREATE PROCEDURE order_total(IN who INTEGER, OUT total NUMERIC(10,2))
BEGIN
    SET total = (SELECT sum(amount) FROM orders WHERE customer = who);
END;
CREATE PROCEDURE customer_report()
BEGIN
    SELECT id, name FROM customer ORDER BY id;
    SELECT customer, count(*) AS orders FROM orders GROUP BY customer ORDER BY customer;
END
go
