# Files carried inside the library binary are added here (see assets/).
