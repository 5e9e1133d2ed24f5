Materials = 'rock'
