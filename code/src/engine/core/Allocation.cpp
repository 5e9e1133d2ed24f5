// Program-wide allocation operators.
