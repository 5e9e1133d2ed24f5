-- no Def table at all
Defs = { crate = {} }
