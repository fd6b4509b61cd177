-- A small sample database for trying the program out.
CREATE TABLE department (
    id   integer PRIMARY KEY,
    name text NOT NULL
);
CREATE TABLE employee (
    id         integer PRIMARY KEY,
    name       text NOT NULL,
    department integer REFERENCES department,
    salary     numeric(10, 2),
    hired      date
);
INSERT INTO department VALUES (1, 'Research'), (2, 'Sales'), (3, 'Operations');
INSERT INTO employee VALUES
    (1, 'Ada',     1, 5200.00, '2019-03-01'),
    (2, 'Brendan', 2, 4100.50, '2020-07-15'),
    (3, 'Chiara',  1, 6100.00, '2018-11-30'),
    (4, 'Dmitri',  3, 3900.00, '2021-01-04'),
    (5, 'Eun-ji',  2, NULL,    '2023-05-22'),
    (6, 'Farid',   3, 4450.25, '2022-09-12');
