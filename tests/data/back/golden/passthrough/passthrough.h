/* only a pass-through line */
