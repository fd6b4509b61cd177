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
INSERT INTO department VALUES (1, 'Research'), (2, 'Sales'), (3, 'Operations'), (4, 'Ωμέγα Labs');
INSERT INTO employee VALUES
    (1, 'Ada',     1, 5200.00, '2019-03-01'),
    (2, 'Brendan', 2, 4100.50, '2020-07-15'),
    (3, 'Chiara',  1, 6100.00, '2018-11-30'),
    (4, 'Dmitri',  3, 3900.00, '2021-01-04'),
    (5, 'Eun-ji',  2, NULL,    '2023-05-22'),
    (6, 'Farid',   3, 4450.25, '2022-09-12'),
    (7, 'Zoë',     4, 5800.00, '2020-02-03'),
    (8, 'Иван Петров', 4, 4700.00, '2024-06-17'),
    (9, '山田 太郎', 2, 5050.75, '2017-08-08'),
    (10, 'Renée Åberg', 1, 6300.00, '2016-04-21');
