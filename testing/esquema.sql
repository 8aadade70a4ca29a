-- The tables Ximbra reads, as the tests create them in each test database.
CREATE TABLE empresa (
  empresa_id INT NOT NULL PRIMARY KEY,
  nome VARCHAR(60)
) ENGINE=InnoDB DEFAULT CHARSET=latin1;

CREATE TABLE clientes (
  clientes_id INT NOT NULL PRIMARY KEY,
  chapa VARCHAR(20),
  empresa_id INT
) ENGINE=InnoDB DEFAULT CHARSET=latin1;

CREATE TABLE receber (
  receber_id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  clientes_id INT,
  datahora DATETIME,
  numlanc VARCHAR(20),
  valortotal DECIMAL(15,4),
  amort DECIMAL(7,2),
  apagado CHAR(1),
  quantidade DECIMAL(10,3)
) ENGINE=InnoDB DEFAULT CHARSET=latin1;
